/* What a Basic program does through the Basic bindings, written in C with the
 * same calls and records: start an instance, log in, read the applications
 * and databases one by one from the context's pending list, run a small
 * report and read its output line by line, open the outline of Acme/Plan
 * and walk its first dimension's members by their numbers, then close, log
 * out and end. Each step is printed as it happens.
 *
 *   cvn_basic_session [SERVER [USER]]     (default 127.0.0.1 and admin)
 *
 * The password is read from the environment variable CVN_PASSWORD, never
 * from the command line. The server's agent port comes from the client's
 * configuration (AgentPort in corvane.cfg under PEVRAPATH\bin). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvbapi.h"
#include "cvboutline.h"

/* List kinds of the pending list, and the outline object type. */
enum { kLoginPairs = 17, kDatabases = 7, kApplications = 9 };
enum { kOutlineObject = 1 };

/* The records as a Basic program declares them: byte-packed, texts of a
 * fixed length, blank-padded going in. */
#pragma pack(push, 1)
typedef struct {
    int32_t api_version;
    int16_t max_contexts;
    char local_path[CVB_PATH_FIELD];
    char message_path[CVB_PATH_FIELD];
    char help_path[CVB_PATH_FIELD];
    int16_t message_stack;
    int16_t message_capacity;
} BasicInit;
typedef struct {
    int32_t context;
    int32_t type;
    char application[8];
    char database[8];
    char name[120];
} BasicObjectDef;
typedef struct {
    char application[8];
    char database[8];
} BasicAppDb;
typedef struct {
    char name[80];
    int16_t level;
    int16_t generation;
    int16_t fields[50];
    int32_t child_count;
    char note[256];
} BasicMember;
#pragma pack(pop)

static int32_t g_instance;

/* A fixed-length field as a C text: up to its first NUL, trailing blanks
 * dropped. */
static const char* field(const char* bytes, size_t width) {
    static char text[128];
    size_t n = 0;
    while (n < width && n < sizeof text - 1 && bytes[n] != '\0') {
        text[n] = bytes[n];
        ++n;
    }
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    return text;
}

static void put_field(char* bytes, size_t width, const char* text) {
    size_t n = strlen(text);
    memset(bytes, ' ', width);
    memcpy(bytes, text, n < width ? n : width);
}

/* Prints the failed step and the messages the call left on the stack. */
static int failed(const char* step, int32_t rc) {
    char text[512];
    int16_t level = 0;
    int32_t number = 0;
    fprintf(stderr, "%s failed: %ld\n", step, (long)rc);
    for (;;) {
        if (CvbGetMessage(g_instance, &level, &number, text, (int32_t)sizeof text) != 0 || number == 0) break;
        fprintf(stderr, "  message %ld (level %d): %s\n", (long)number, (int)level, text);
    }
    return 1;
}

static void print_pairs(int32_t ctx, int32_t kind) {
    BasicAppDb pair;
    while (CvbGetNextItem(ctx, kind, &pair) == 0) {
        printf("  %-8s", field(pair.application, sizeof pair.application));
        printf(" %s\n", field(pair.database, sizeof pair.database));
    }
}

static int lists(int32_t ctx) {
    char name[9];
    char app[] = "Acme";
    int16_t count = 0;
    int32_t rc = CvbListApplications(ctx, &count);
    if (rc != 0) return failed("CvbListApplications", rc);
    printf("CvbListApplications: %d\n", (int)count);
    while (CvbGetNextItem(ctx, kApplications, name) == 0) printf("  %s\n", field(name, sizeof name));
    rc = CvbListDatabases(ctx, app, &count);
    if (rc != 0) return failed("CvbListDatabases", rc);
    printf("CvbListDatabases %s: %d\n", app, (int)count);
    print_pairs(ctx, kDatabases);
    return 0;
}

/* A data report of the quarters' revenue by region, its output read with
 * CvbGetString until the empty buffer that ends it. */
static int report(int32_t ctx) {
    char script[] =
        "<PAGE (Version) Actual\n<COLUMN (Time) Qtr1 Qtr2\n<ROW (Region) North South East West\nRevenue\n!\n";
    char line[256];
    int32_t rc = CvbReport(ctx, 1, 0, script);
    if (rc != 0) return failed("CvbReport", rc);
    printf("CvbReport, its output by CvbGetString:\n");
    for (;;) {
        rc = CvbGetString(ctx, line, (int32_t)sizeof line);
        if (rc != 0) return failed("CvbGetString", rc);
        if (line[0] == '\0') break;
        for (char* tab = strchr(line, '\t'); tab != NULL; tab = strchr(tab, '\t')) *tab = '|';
        printf("  %s\n", line);
    }
    return 0;
}

static int member_name(int32_t otl, int32_t member, BasicMember* info) {
    memset(info, ' ', sizeof *info);
    return CvbOtlGetMemberInfo(otl, member, info);
}

/* The first member of the outline is its first dimension: each of its
 * children and their children, reached with their member numbers. */
static int walk(int32_t otl) {
    BasicMember info;
    int32_t dimension = 0, child = 0, grandchild = 0, next = 0;
    int32_t rc = CvbOtlGetFirstMember(otl, &dimension);
    if (rc != 0) return failed("CvbOtlGetFirstMember", rc);
    rc = member_name(otl, dimension, &info);
    if (rc != 0) return failed("CvbOtlGetMemberInfo", rc);
    printf("First dimension %s (member %ld), %ld child%s:\n", field(info.name, sizeof info.name),
           (long)dimension, (long)info.child_count, info.child_count == 1 ? "" : "ren");
    rc = CvbOtlGetChild(otl, dimension, &child);
    while (rc == 0 && child != 0) {
        rc = member_name(otl, child, &info);
        if (rc != 0) return failed("CvbOtlGetMemberInfo", rc);
        printf("  %s (member %ld, level %d), children:", field(info.name, sizeof info.name), (long)child,
               (int)info.level);
        rc = CvbOtlGetChild(otl, child, &grandchild);
        while (rc == 0 && grandchild != 0) {
            rc = member_name(otl, grandchild, &info);
            if (rc != 0) return failed("CvbOtlGetMemberInfo", rc);
            printf(" %s", field(info.name, sizeof info.name));
            rc = CvbOtlGetNextSibling(otl, grandchild, &next);
            grandchild = next;
        }
        printf("\n");
        if (rc != 0) return failed("CvbOtlGetNextSibling", rc);
        rc = CvbOtlGetNextSibling(otl, child, &next);
        child = next;
    }
    if (rc != 0) return failed("CvbOtlGetChild", rc);
    return 0;
}

static int outline(int32_t ctx) {
    BasicObjectDef def;
    int32_t otl = 0;
    int status;
    int32_t rc;
    memset(&def, 0, sizeof def);
    def.context = ctx;
    def.type = kOutlineObject;
    put_field(def.application, sizeof def.application, "Acme");
    put_field(def.database, sizeof def.database, "Plan");
    put_field(def.name, sizeof def.name, "Plan");
    rc = CvbOtlOpenOutline(ctx, &def, 0, 0, &otl);
    if (rc != 0) return failed("CvbOtlOpenOutline", rc);
    printf("CvbOtlOpenOutline Acme/Plan: outline %ld\n", (long)otl);
    status = walk(otl);
    rc = CvbOtlCloseOutline(otl);
    if (rc != 0) return failed("CvbOtlCloseOutline", rc);
    printf("CvbOtlCloseOutline\n");
    return status;
}

int main(int argc, char** argv) {
    /* Server and user go to the library as typed, never cut to a buffer
     * here: a name too long is the library's to refuse, in its words. The
     * library trims them in place, so they are writable texts. */
    char default_server[] = "127.0.0.1";
    char default_user[] = "admin";
    char* server = default_server;
    char* user = default_user;
    char password[101];
    char app[] = "Acme", db[] = "Plan";
    const char* secret = getenv("CVN_PASSWORD");
    BasicInit init;
    int32_t ctx = 0;
    int16_t count = 0, access = 0;
    int status = 0;
    int32_t rc;

    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc > 3 || secret == NULL || secret[0] == '\0' || strlen(secret) >= sizeof password) {
        fprintf(stderr, "usage: CVN_PASSWORD=... %s [SERVER [USER]]\n", argv[0]);
        return 2;
    }
    if (argc > 1) server = argv[1];
    if (argc > 2) user = argv[2];
    snprintf(password, sizeof password, "%s", secret);

    /* No paths (the first byte NUL), the message stack with 20 entries. */
    memset(&init, 0, sizeof init);
    (void)CvbGetAPIVersion(&init.api_version);
    init.message_stack = 1;
    init.message_capacity = 20;
    rc = CvbInit(&init, &g_instance);
    if (rc != 0 && g_instance != 0) {
        /* A start that still delivers an instance (the client id file could
         * not be made) leaves on its stack why, and what to change: the
         * program stops after printing them. */
        failed("CvbInit", rc);
        CvbTerm(g_instance);
        return 1;
    }
    if (rc != 0) {
        fprintf(stderr, "CvbInit failed: %ld\n", (long)rc);
        /* What CvbInit reports comes before the instance and its message
         * stack exist, so the stack cannot hold it: a start without the
         * stack has the client API print the messages itself. */
        init.message_stack = 0;
        g_instance = 0;
        if (CvbInit(&init, &g_instance) == 0) fprintf(stderr, "(a second start succeeded)\n");
        if (g_instance != 0) CvbTerm(g_instance);
        return 1;
    }
    printf("CvbInit: API version %lx, instance %ld\n", (long)init.api_version, (long)g_instance);

    rc = CvbLogin(g_instance, server, user, password, &count, &ctx);
    memset(password, 0, sizeof password);
    if (rc != 0) {
        failed("CvbLogin", rc);
        CvbTerm(g_instance);
        return 1;
    }
    printf("CvbLogin %s as %s: context %ld, %d pair%s\n", server, user, (long)ctx, (int)count,
           count == 1 ? "" : "s");
    print_pairs(ctx, kLoginPairs);

    if (lists(ctx) != 0) status = 1;
    rc = CvbSetActive(ctx, app, db, &access);
    if (rc != 0) {
        status = failed("CvbSetActive", rc);
    } else {
        printf("CvbSetActive %s/%s: access level %d\n", app, db, (int)access);
        if (report(ctx) != 0) status = 1;
        if (outline(ctx) != 0) status = 1;
    }

    rc = CvbLogout(ctx);
    if (rc != 0) {
        status = failed("CvbLogout", rc);
    } else {
        printf("CvbLogout\n");
    }
    rc = CvbTerm(g_instance);
    if (rc != 0) return failed("CvbTerm", rc);
    printf("CvbTerm\n");
    return status;
}
