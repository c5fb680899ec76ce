/* Transport (cvnnet): small helpers for console programs: a sleep, key
 * reads, a yes-or-no question, a line read and a text write. They take no
 * session block and report no messages. */
#ifndef CVNNET_CONSOLE_H
#define CVNNET_CONSOLE_H

#include "cvnnet_base.h"

/* Bytes nxGetLineInput stores at most, its NUL included: its buffer must
 * hold this many. */
enum { CVN_LINE_INPUT_MAX = 256 };

/* Sleeps the calling thread for ms milliseconds. */
CVNNET_API void nxSleep(uint32_t ms);

/* Reads one key without echo into key[2]: an ordinary key gives
 * {character, 0} and answers the character; an extended key (first code 0 or
 * 224) gives {0, second code} and answers the second code. At the end of
 * input key is {0, 0} and the answer is -1. */
CVNNET_API int32_t nxGetCh(char* key);

/* Without waiting: 0 when no input event is waiting (key unchanged); else
 * one event is taken, key = {0, 0}, a key-down event sets key to
 * {0, low byte of the virtual key code} for an enhanced key or
 * {character, 0} for any other, and the answer is 1. */
CVNNET_API uint8_t nxKbdHit(char* key);

/* Empties the input queue, prints prompt (when not empty or NULL), reads keys
 * without echo until y, Y, n or N, printing the prompt again after every
 * other ordinary key (extended keys are ignored), and echoes the key taken.
 * Answers 1 for y or Y, 0 for n or N and at the end of input. */
CVNNET_API uint8_t nxGetYesNoInput(const char* prompt);

/* Reads one line of standard input into buffer without its line end,
 * storing at most CVN_LINE_INPUT_MAX - 1 characters and the NUL; the rest
 * of a longer line is read and dropped. Answers buffer, or NULL at the end
 * of input (or for a NULL buffer). The first argument is not read. */
CVNNET_API char* nxGetLineInput(void* unused, char* buffer);

/* nxGetLineInput with the buffer's size in bytes: at most size - 1
 * characters and the NUL are stored. NULL for size 0. */
CVNNET_API char* nxGetLineInputEx(void* unused, char* buffer, uint32_t size);

/* Writes text to standard output as it is. Answers the number of characters
 * written, negative on failure (NULL text included). */
CVNNET_API int32_t nxWriteTTY(const char* text);

#endif
