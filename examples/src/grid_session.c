/* An outside program's session through the grid API: start the grid API,
 * connect a grid to Acme/Plan on a Corvane server, retrieve the default
 * layout, zoom in on the first column heading, print the rows after
 * each step, and end. The layer's messages are printed as they come.
 *
 *   cvn_grid_session [SERVER [USER]]     (default 127.0.0.1 and admin)
 *
 * The password is read from the environment variable CVN_PASSWORD, never
 * from the command line. The server's agent port comes from the client's
 * configuration (AgentPort in corvane.cfg under PEVRAPATH\bin).
 *
 * A login stores the server and user as the defaults of the next login in
 * the [Login] section of corvane.ini, in the Windows folder (WINDIR, else
 * .corvane in the home folder; none that another user could change). The
 * session is not the user's work: it runs on copies of that folder's
 * profiles (*.ini) in a folder of its own, named by WINDIR while it runs
 * and removed at its end, so that the user's corvane.ini stays as it was. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cvngrid.h"
#include "cvnsys_machine.h"

/* What a failing status of the grid API means to the user: the grid API
 * and the layer say why through on_message, before the status. */
static const char* meaning(int32_t rc) {
    switch (rc) {
        case CVNG_INIT_FAILED:
            return "the grid API could not start its spreadsheet layer instance; the message above says why";
        case CVNG_LAYER_FAILED:
            return "the spreadsheet layer refused the operation; its messages are above";
        default:
            return NULL;
    }
}

/* ---- the session's own profile folder ---- */

static char g_profiles[4096];     /* the session's folder, "" when none */
static char g_saved_windir[4096]; /* WINDIR before the session */
static int g_had_windir;

static int ends_with_ini(const char* name) {
    const size_t n = strlen(name);
    return n > 4 && strcmp(name + n - 4, ".ini") == 0;
}

/* Copies one file; 0 when it was copied. */
static int copy_file(const char* from, const char* to) {
    char buffer[8192];
    size_t n;
    int rc = 0;
    FILE* in = fopen(from, "rb");
    FILE* out;
    if (in == NULL) return -1;
    out = fopen(to, "wb");
    if (out == NULL) {
        fclose(in);
        return -1;
    }
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) {
            rc = -1;
            break;
        }
    }
    if (ferror(in)) rc = -1;
    fclose(in);
    if (fclose(out) != 0) rc = -1;
    return rc;
}

/* Makes the session's profile folder with copies of the user's profiles
 * and names it by WINDIR; 0, or -1 when it cannot be made. */
static int own_profiles(void) {
    char user_folder[4096] = "";
    const char* own = getenv("CVN_SESSION_OWN_PROFILES");
    const char* windir = getenv("WINDIR");
    const char* tmp = getenv("TMPDIR");
    CvnSdStatus st;
    DIR* dir;
    /* CVN_SESSION_OWN_PROFILES=0: the session works in the user's Windows
     * folder itself, as the user's programs do (the runner's home mode). */
    if (own != NULL && strcmp(own, "0") == 0) return 0;
    /* The Windows folder as the libraries find it: none when the owner rule
     * refuses it (another user's, or one others can write), so that no
     * profile of another user's is copied and read. */
    if (CvnSdHomePathGet(&st, sizeof user_folder, user_folder) != 0) user_folder[0] = '\0';
    g_had_windir = windir != NULL;
    if (windir != NULL) snprintf(g_saved_windir, sizeof g_saved_windir, "%s", windir);
    snprintf(g_profiles, sizeof g_profiles, "%s/cvn-profiles.XXXXXX",
             tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp");
    if (mkdtemp(g_profiles) == NULL) {
        g_profiles[0] = '\0';
        return -1;
    }
    dir = user_folder[0] != '\0' ? opendir(user_folder) : NULL;
    if (dir != NULL) {
        struct dirent* e;
        while ((e = readdir(dir)) != NULL) {
            char from[8192], to[8192];
            if (!ends_with_ini(e->d_name)) continue;
            snprintf(from, sizeof from, "%s/%s", user_folder, e->d_name);
            snprintf(to, sizeof to, "%s/%s", g_profiles, e->d_name);
            (void)copy_file(from, to);
        }
        closedir(dir);
    }
    return setenv("WINDIR", g_profiles, 1);
}

/* Removes the session's profile folder and gives WINDIR back. */
static void drop_profiles(void) {
    DIR* dir;
    if (g_profiles[0] == '\0') return;
    if (g_had_windir) {
        setenv("WINDIR", g_saved_windir, 1);
    } else {
        unsetenv("WINDIR");
    }
    dir = opendir(g_profiles);
    if (dir != NULL) {
        struct dirent* e;
        while ((e = readdir(dir)) != NULL) {
            char path[8192];
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            snprintf(path, sizeof path, "%s/%s", g_profiles, e->d_name);
            (void)unlink(path);
        }
        closedir(dir);
    }
    (void)rmdir(g_profiles);
    g_profiles[0] = '\0';
}

static int failed(const char* step, int32_t rc) {
    const char* why = meaning(rc);
    if (why != NULL) {
        fprintf(stderr, "%s failed: %ld (%s)\n", step, (long)rc, why);
    } else {
        fprintf(stderr, "%s failed: %ld\n", step, (long)rc);
    }
    return 1;
}

/* Messages of the grid API and of the layer: printed, and handled here. */
static int32_t on_message(int32_t user_data, int32_t number, int32_t level, const char* header,
                          const char* text) {
    (void)user_data;
    (void)header;
    printf("  [message %ld, level %ld] %s\n", (long)number, (long)level, text != NULL ? text : "");
    fflush(stdout);
    return 0;
}

static const char* counted_text(const CslCell* cell) {
    return cell->value.counted != NULL ? (const char*)cell->value.counted + 1 : "";
}

static void print_rows(const CslRange* range, CslCellTable rows) {
    int32_t r, c;
    for (r = 0; r < range->rows; ++r) {
        printf("  ");
        for (c = 0; c < range->columns; ++c) {
            const CslCell* cell = &rows[r][c];
            switch (cell->type) {
                case CSL_CELL_STRING:
                case CSL_CELL_MEMBER:
                case CSL_CELL_GRID_TEXT:
                    printf("%-12s", counted_text(cell));
                    break;
                case CSL_CELL_NUMBER:
                    printf("%12.2f", cell->value.number);
                    break;
                case CSL_CELL_ZERO:
                    printf("%12.2f", 0.0);
                    break;
                case CSL_CELL_MISSING:
                    printf("%12s", "#Missing");
                    break;
                case CSL_CELL_NOACCESS:
                    printf("%12s", "#NoAccess");
                    break;
                default:
                    printf("%-12s", "");
            }
        }
        printf("\n");
    }
}

/* Performs the begun operation on the rows and reads the whole answer into
 * *range and *result (the caller frees it with CvnGFreeRows). */
static int perform(CVNG_HGRID grid, const CslRange* send_range, CslCellTable send, CslRange* range,
                   CslCellTable* result) {
    CslRange size;
    int16_t has_rows = 0;
    int32_t rc = CvnGSendRows(grid, send_range, send);
    if (rc != 0) return failed("CvnGSendRows", rc);
    rc = CvnGPerformOperation(grid, 0);
    if (rc != 0) return failed("CvnGPerformOperation", rc);
    rc = CvnGGetResults(grid, 0, &size, &has_rows);
    if (rc != 0) return failed("CvnGGetResults", rc);
    rc = CvnGGetRows(grid, 0, &size, range, result);
    if (rc != 0) return failed("CvnGGetRows", rc);
    return 0;
}

/* The first member of the column headings: the last row above the first
 * row member (a member in the first column) with a member right of the
 * first column. */
static int find_column_member(const CslRange* range, CslCellTable rows, CslRange* cell) {
    int32_t r, c, found_row = -1, found_column = -1;
    for (r = 0; r < range->rows && rows[r][0].type != CSL_CELL_MEMBER; ++r) {
        for (c = 1; c < range->columns; ++c) {
            if (rows[r][c].type == CSL_CELL_MEMBER) {
                found_row = r;
                found_column = c;
                break;
            }
        }
    }
    if (found_row < 0) return 0;
    cell->first_row = range->first_row + found_row;
    cell->first_column = range->first_column + found_column;
    cell->rows = 1;
    cell->columns = 1;
    printf("Zoom in on %s\n", counted_text(&rows[found_row][found_column]));
    return 1;
}

static int session(CVNG_HGRID grid) {
    /* An empty grid of one cell: the server lays out its default view. */
    CslCell empty[1];
    CslCell* empty_rows[1];
    CslRange one = {0, 0, 1, 1};
    CslRange range, member;
    CslCellTable rows = NULL, zoomed = NULL;
    int32_t rc;
    int status = 0;

    memset(empty, 0, sizeof empty);
    empty[0].type = CSL_CELL_EMPTY;
    empty_rows[0] = empty;
    rc = CvnGBeginRetrieve(grid, CVNG_RETRIEVE);
    if (rc != 0) return failed("CvnGBeginRetrieve", rc);
    if (perform(grid, &one, empty_rows, &range, &rows) != 0) return 1;
    printf("Retrieved %ld rows, %ld columns:\n", (long)range.rows, (long)range.columns);
    print_rows(&range, rows);

    if (!find_column_member(&range, rows, &member)) {
        fprintf(stderr, "no member across the top\n");
        status = 1;
    } else if ((rc = CvnGBeginZoomIn(grid, 1, &member, 0)) != 0) {
        status = failed("CvnGBeginZoomIn", rc);
    } else {
        CslRange zoomed_range;
        /* The rows just read are the grid the zoom works on. */
        if (perform(grid, &range, rows, &zoomed_range, &zoomed) != 0) {
            status = 1;
        } else {
            printf("Zoomed: %ld rows, %ld columns:\n", (long)zoomed_range.rows, (long)zoomed_range.columns);
            print_rows(&zoomed_range, zoomed);
            (void)CvnGFreeRows(grid, &zoomed_range, zoomed);
        }
    }
    (void)CvnGFreeRows(grid, &range, rows);
    rc = CvnGEndOperation(grid, 0);
    if (rc != 0) return failed("CvnGEndOperation", rc);
    return status;
}

static int run(int argc, char** argv) {
    /* Server and user go to the grid API as typed, never cut to a buffer
     * here: a name too long is the library's to refuse, in its words. */
    char default_server[CVNG_SERVER_SIZE] = "127.0.0.1", default_user[CVNG_USER_SIZE] = "admin";
    char* server = argc > 1 ? argv[1] : default_server;
    char* user = argc > 2 ? argv[2] : default_user;
    char password[CVNG_PASSWORD_SIZE];
    char application[] = "Acme", database[] = "Plan";
    const char* secret = getenv("CVN_PASSWORD");
    CvnGInitRec init;
    CVNG_HINSTANCE instance = NULL;
    CVNG_HGRID grid = NULL;
    int32_t rc;
    int status;

    if (secret == NULL || secret[0] == '\0') {
        fprintf(stderr, "set CVN_PASSWORD to the user's password\n");
        return 2;
    }
    snprintf(password, sizeof password, "%s", secret);

    memset(&init, 0, sizeof init);
    init.version = CVNG_VERSION;
    init.max_rows = 1000;
    init.max_columns = 50;
    init.message = &on_message;
    rc = CvnGInit(&init, &instance);
    if (rc != 0) return failed("CvnGInit", rc);
    printf("Grid API started\n");
    rc = CvnGNewGrid(instance, &grid);
    if (rc != 0) {
        (void)CvnGTerm(instance);
        return failed("CvnGNewGrid", rc);
    }
    rc = CvnGConnect(grid, server, user, password, application, database, CVNG_CONNECT_QUIET);
    memset(password, 0, sizeof password);
    if (rc != 0) {
        (void)CvnGTerm(instance);
        return failed("CvnGConnect", rc);
    }
    printf("Connected to %s/%s on %s as %s\n", application, database, server, user);
    status = session(grid);
    rc = CvnGDisconnect(grid, 0);
    if (rc != 0 && status == 0) status = failed("CvnGDisconnect", rc);
    (void)CvnGDestroyGrid(grid);
    (void)CvnGTerm(instance);
    if (status == 0) printf("Disconnected; grid API ended\n");
    return status;
}

int main(int argc, char** argv) {
    int status;
    if (own_profiles() != 0) {
        fprintf(stderr, "no profile folder of the session's own could be made\n");
        drop_profiles();
        return 1;
    }
    status = run(argc, argv);
    drop_profiles();
    return status;
}
