/* Transport (cvnnet): the message numbers of groups 1040 (transport) and
 * 1042 (socket layer) that the library returns and reports. */
#ifndef CVNNET_STATUS_H
#define CVNNET_STATUS_H

enum CvnNetStatusCode {
    CVNNET_OK = 0,

    /* group 1040: transport */
    CVNNET_FIRST = 1040000,             /* lowest transport status */
    CVNNET_NO_OPEN_MESSAGE = 1040002,   /* item without an open message */
    CVNNET_BAD_ITEM_TYPE = 1040003,     /* unknown item type or no natural length */
    CVNNET_UNEXPECTED_ITEM = 1040004,   /* item of another type than expected */
    CVNNET_NO_MSGDB_NAME = 1040006,     /* no message database file name */
    CVNNET_MSGDB_OPEN = 1040007,        /* the message database cannot be opened */
    CVNNET_MSGDB_READ = 1040008,        /* the message database cannot be read */
    CVNNET_MSGDB_GROUP = 1040009,       /* the group to keep in memory is not in the table */
    CVNNET_BAD_ARG_TYPE = 1040010,      /* unknown message argument type */
    CVNNET_NULL_SESSION = 1040011,      /* NULL session block */
    CVNNET_BAD_RECORD_KIND = 1040012,   /* record kind outside the catalogue */
    CVNNET_RECORD_FIELD_TYPE = 1040013, /* record field item of the wrong type */
    CVNNET_COMPUTER_NAME_OPEN = 1040014,
    CVNNET_COMPUTER_NAME_QUERY = 1040015,
    CVNNET_COMPUTER_NAME_VALUE = 1040016,
    CVNNET_EMPTY_HOST = 1040018, /* empty host name */
    /* warnings about corvane.cfg (level 3: the start goes on) */
    CVNNET_CONFIG_NOT_A_SETTING = 1040024, /* a line that is no key and value */
    CVNNET_CONFIG_BAD_PORT = 1040025,      /* a port key's value is no port */
    CVNNET_CONFIG_NOT_A_NUMBER = 1040026,  /* a numeric key's value is not wholly a number */
    CVNNET_CONFIG_MISSPELT_KEY = 1040041,  /* a key one slip away from a network key */
    CVNNET_CONFIG_MISPLACED = 1040042,     /* the file beside PEVRAPATH's bin folder, not in it */
    CVNNET_CONFIG_NO_FOLDER = 1040043,     /* PEVRAPATH names no folder */
    CVNNET_CONFIG_UNREADABLE = 1040044,    /* the file is there but cannot be read */
    CVNNET_CONFIG_LONG_LINE = 1040045,     /* a line longer than the reader takes */
    CVNNET_CONFIG_NUL_BYTE = 1040046,      /* a NUL byte on a line */

    /* group 1042: socket layer */
    CVNNET_SOCK_FIRST = 1042000, /* lowest socket layer status */
    CVNNET_SOCK_CLEANUP = 1042002,
    CVNNET_SOCK_RESOLVE = 1042003,
    CVNNET_SOCK_SOCKET = 1042004,
    CVNNET_SOCK_BIND = 1042005,
    CVNNET_SOCK_CONNECT = 1042006,
    CVNNET_SOCK_LISTEN = 1042007,
    CVNNET_SOCK_ACCEPT = 1042008,
    CVNNET_SOCK_SERVER_SOCKET = 1042009,
    CVNNET_SOCK_NO_PORT = 1042010,
    CVNNET_SOCK_CLOSE = 1042011,
    CVNNET_SOCK_SEND = 1042012,
    CVNNET_SOCK_RECEIVE = 1042013,
    CVNNET_SOCK_NO_SERVICE = 1042015,
    CVNNET_SOCK_RECEIVE_SHORT = 1042017,
    CVNNET_SOCK_SEND_SHORT = 1042018,
    CVNNET_SOCK_STARTUP = 1042020,
    CVNNET_SOCK_HOST_NAME = 1042022
};

#endif
