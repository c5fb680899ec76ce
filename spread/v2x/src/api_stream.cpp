// The report stream of production: the client API's stream calls on the
// sheet's context.
#include "cvnapi_instance.h"
#include "cvnapi_process.h"
#include "cvnapi_stream.h"
#include "query_run.hpp"

namespace cvn::v2x {

// The client API's return code is wrapped unchanged, so run_report and run_send can hand a message
// number up as the result.
Status ApiStream::begin_report(std::uint8_t output, std::uint8_t lock) {
    return Status(CvnBeginReport(context_, output, lock));
}

Status ApiStream::begin_update() {
    return Status(CvnBeginUpdate(context_, 1, 1));
}

Status ApiStream::send(const char* text) {
    return Status(CvnSendString(context_, text));
}

Status ApiStream::end_report() {
    return Status(CvnEndReport(context_));
}

Status ApiStream::end_update() {
    return Status(CvnEndUpdate(context_));
}

// The string stays the API's: run_report copies it, then returns it through free_string, and takes
// a null text as the end of the answer.
Status ApiStream::next(char** text) {
    return Status(CvnGetString(context_, text));
}

void ApiStream::free_string(char* text) {
    (void)CvnFree(instance_, text);
}

void ApiStream::abort() {
    (void)cVNAbort(context_);
}

}  // namespace cvn::v2x
