/* An outside program's session through the grid API: start the grid API,
 * connect a grid to Acme/Plan on a Corvane server, retrieve the default
 * layout, zoom in on the first column heading, print the rows after
 * each step, and end. The layer's messages are printed as they come.
 *
 *   cvn_grid_session [SERVER [USER]]     (default 127.0.0.1 and admin)
 *
 * The password is read from the environment variable CVN_PASSWORD, never
 * from the command line. The server's agent port comes from the client's
 * configuration (AgentPort in corvane.cfg under PEVRAPATH\bin). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvngrid.h"

/* What a failing status of the grid API means to the user: the layer's own
 * messages come through on_message before it. */
static const char* meaning(int32_t rc) {
    switch (rc) {
        case CVNG_INIT_FAILED:
            return "the spreadsheet layer could not start its client API instance: it needs the message "
                   "database (PEVRAMSGPATH names the corvane.mdb file; an installed copy is found by itself) "
                   "and a locale it can set (CVNLANG); its messages, if any, are above";
        case CVNG_LAYER_FAILED:
            return "the spreadsheet layer refused the operation; its messages are above";
        default:
            return NULL;
    }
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

int main(int argc, char** argv) {
    char server[CVNG_SERVER_SIZE], user[CVNG_USER_SIZE], password[CVNG_PASSWORD_SIZE];
    char application[] = "Acme", database[] = "Plan";
    const char* secret = getenv("CVN_PASSWORD");
    CvnGInitRec init;
    CVNG_HINSTANCE instance = NULL;
    CVNG_HGRID grid = NULL;
    int32_t rc;
    int status;

    snprintf(server, sizeof server, "%s", argc > 1 ? argv[1] : "127.0.0.1");
    snprintf(user, sizeof user, "%s", argc > 2 ? argv[2] : "admin");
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
