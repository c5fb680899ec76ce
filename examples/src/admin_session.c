/* An outside program's session through the public client API: log in to a
 * Corvane server, list its applications and databases, show what is known
 * of the database Acme/Plan, log out. Each step is printed as it happens.
 *
 *   cvn_admin_session [SERVER [USER]]     (default 127.0.0.1 and admin)
 *   cvn_admin_session --help              (the usage, on the standard output)
 *
 * The password is read from the environment variable CVN_PASSWORD, never
 * from the command line, where other users of the machine could read it.
 * The server's agent port comes from the client's configuration
 * (AgentPort in corvane.cfg under PEVRAPATH\bin), as for any client. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvnapi.h"

static void usage(FILE* to, const char* program) {
    fprintf(to,
            "usage: CVN_PASSWORD=... %s [SERVER [USER]]\n"
            "Logs in to the Corvane server SERVER (default 127.0.0.1) as USER (default admin),\n"
            "lists its applications and databases, shows Acme/Plan and logs out.\n"
            "The agent port is AgentPort in $PEVRAPATH/bin/corvane.cfg (1423 without it).\n",
            program);
}

static int failed(const char* step, int32_t rc) {
    fprintf(stderr, "%s failed: %ld\n", step, (long)rc);
    return 1;
}

static void print_pairs(const CvnAppDb* pairs, uint16_t count) {
    uint16_t i;
    for (i = 0; i < count; ++i) printf("  %-8s %s\n", pairs[i].application, pairs[i].database);
}

/* Lists, then loads, the database and prints what the calls tell. */
static int show_database(CVN_HINSTANCE instance, CVN_HCTX ctx, const char* app, const char* db) {
    uint16_t count = 0;
    CvnAppDb* pairs = NULL;
    uint16_t access = 0;
    int listed = 0;
    uint16_t i;
    uint16_t status;
    CvnUtilDbInfo* info = NULL;
    char* note = NULL;
    static const char* const kStatus[] = {"not loaded", "loading", "loaded", "unloading"};
    int32_t rc = CvnListDatabases(ctx, app, &count, &pairs);
    if (rc != 0) return failed("CvnListDatabases", rc);
    for (i = 0; i < count; ++i) {
        if (strcmp(pairs[i].database, db) == 0) listed = 1;
    }
    if (pairs != NULL) CvnFree(instance, pairs);
    printf("Database %s/%s:\n", app, db);
    printf("  listed in %s: %s (%u database%s)\n", app, listed ? "yes" : "no", (unsigned)count,
           count == 1 ? "" : "s");
    if (!listed) return 1;
    rc = CvnLoadDatabase(ctx, app, db);
    if (rc != 0) return failed("CvnLoadDatabase", rc);
    printf("  state: loaded\n");
    rc = CvnSetActive(ctx, app, db, &access);
    if (rc != 0) return failed("CvnSetActive", rc);
    printf("  active, access level %u\n", (unsigned)access);
    rc = CvnGetDatabaseInfo(ctx, app, db, &info);
    if (rc != 0) return failed("CvnGetDatabaseInfo", rc);
    status = info->status;
    printf("  information:\n");
    printf("    status: %s\n", status < 4 ? kStatus[status] : "unknown");
    printf("    type: %u\n", (unsigned)info->db_type);
    printf("    users connected: %u\n", (unsigned)info->users_connected);
    printf("    dimensions: %lu\n", (unsigned long)info->dimension_count);
    printf("    data cache: %lu bytes, index cache: %lu bytes, index page: %lu bytes\n",
           (unsigned long)info->data_cache_size, (unsigned long)info->index_cache_size,
           (unsigned long)info->index_page_size);
    CvnFree(instance, info);
    rc = CvnGetDatabaseNote(ctx, app, db, &note);
    if (rc != 0) return failed("CvnGetDatabaseNote", rc);
    printf("    note: \"%s\"\n", note != NULL ? note : "");
    if (note != NULL) CvnFree(instance, note);
    return 0;
}

int main(int argc, char** argv) {
    /* Server and user go to the library as typed, never cut to a buffer
     * here: a name too long is the library's to refuse, in its words. The
     * library trims them in place, so they are writable texts. */
    char default_server[] = "127.0.0.1";
    char default_user[] = "admin";
    char* server = default_server;
    char* user = default_user;
    const char* password = getenv("CVN_PASSWORD");
    CvnInitRec init;
    CVN_HINSTANCE instance = NULL;
    CVN_HCTX ctx = NULL;
    uint16_t count = 0;
    CvnAppDb* pairs = NULL;
    CvnAppName* apps = NULL;
    int status = 0;
    uint16_t i;
    int32_t rc;

    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout, argv[0]);
        return 0;
    }
    if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
        usage(stderr, argv[0]);
        return 2;
    }
    if (password == NULL) {
        fprintf(stderr, "set CVN_PASSWORD to the user's password\n");
        usage(stderr, argv[0]);
        return 2;
    }
    if (argc > 1) server = argv[1];
    if (argc > 2) user = argv[2];

    memset(&init, 0, sizeof init);
    init.api_version = CVNAPI_VERSION;
    rc = CvnInit(&init, &instance);
    if (rc == CVNAPI_CLIENT_ID_FILE && instance != NULL) {
        /* The instance works without its client id file: the client API has
         * printed why, and the session goes on as a user's program does. */
        fprintf(stderr, "CvnInit warned (%ld): going on without the client id file\n", (long)rc);
    } else if (rc != 0) {
        if (instance != NULL) CvnTerm(instance);
        return failed("CvnInit", rc);
    }

    rc = CvnLogin(instance, server, user, password, &count, &pairs, &ctx);
    if (rc != 0) {
        CvnTerm(instance);
        return failed("CvnLogin", rc);
    }
    printf("Logged in to %s as %s; the login offers %u pair%s:\n", server, user, (unsigned)count,
           count == 1 ? "" : "s");
    print_pairs(pairs, count);
    if (pairs != NULL) CvnFree(instance, pairs);

    rc = CvnListApplications(ctx, &count, &apps);
    if (rc != 0) {
        status = failed("CvnListApplications", rc);
    } else {
        printf("Applications (%u):\n", (unsigned)count);
        for (i = 0; i < count; ++i) printf("  %s\n", apps[i].name);
        if (apps != NULL) CvnFree(instance, apps);
    }

    pairs = NULL;
    rc = CvnListDatabases(ctx, NULL, &count, &pairs);
    if (rc != 0) {
        status = failed("CvnListDatabases", rc);
    } else {
        printf("Databases (%u):\n", (unsigned)count);
        print_pairs(pairs, count);
        if (pairs != NULL) CvnFree(instance, pairs);
    }

    if (show_database(instance, ctx, "Acme", "Plan") != 0) status = 1;

    rc = CvnLogout(ctx);
    if (rc != 0) {
        status = failed("CvnLogout", rc);
    } else {
        printf("Logged out\n");
    }
    CvnTerm(instance);
    return status;
}
