/* An outside C program's use of the client API's process-wide calls and of
 * logins with string literals and with writable names that the login trims
 * in place or refuses whole, run by the tests as a child process (so
 * that it starts before any instance of its process):
 *
 *   cvnapi_c_probe PASSWORD
 *
 * The parent's environment gives the message database, PEVRAPATH with its
 * corvane.cfg (the agent port of a test server on loopback) and the Windows
 * directory. Exits 0 when every check holds; else prints the first check
 * that failed and exits 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvnapi.h"
#include "mbtext32.h"

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            exit(1);                                                                 \
        }                                                                            \
    } while (0)

/* Two counting allocators: A is the instance's, B is exchanged in. */
static int g_live_a = 0;
static int g_live_b = 0;

static int32_t alloc_a(uint32_t size, void** block) {
    *block = malloc(size);
    if (*block == NULL) return 1130203;
    ++g_live_a;
    return 0;
}
static int32_t realloc_a(uint32_t size, void** block) {
    void* p = realloc(*block, size);
    if (p == NULL) return 1130203;
    *block = p;
    return 0;
}
static int32_t free_a(void* block) {
    free(block);
    --g_live_a;
    return 0;
}
static int32_t alloc_b(uint32_t size, void** block) {
    *block = malloc(size);
    if (*block == NULL) return 1130203;
    ++g_live_b;
    return 0;
}
static int32_t realloc_b(uint32_t size, void** block) {
    void* p = realloc(*block, size);
    if (p == NULL) return 1130203;
    *block = p;
    return 0;
}
static int32_t free_b(void* block) {
    free(block);
    --g_live_b;
    return 0;
}

/* A node of a list the API frees: a value, then the next node. */
typedef struct Node {
    void* value;
    struct Node* next;
} Node;

static void check_path(void) {
    char path[200];
    const char* before = getenv("PEVRAPATH");
    char saved[200];
    CHECK(before != NULL && strlen(before) < sizeof saved);
    strcpy(saved, before);

    memset(path, 'p', 122);
    path[122] = '\0';
    CHECK(CvnSetPath(path) == 1030009);
    CHECK(strcmp(getenv("PEVRAPATH"), saved) == 0);
    path[121] = '\0';
    CHECK(CvnSetPath(path) == 0);
    CHECK(strcmp(getenv("PEVRAPATH"), path) == 0);
    CHECK(CvnSetPath(NULL) == 1030008);
    CHECK(CvnSetPath(saved) == 0);
    CHECK(strcmp(getenv("PEVRAPATH"), saved) == 0);
}

static void check_locale(void) {
    GCLOCALE handle;
    int32_t rc;
    CHECK(setenv("CVNLANG", "C", 1) == 0);
    rc = cVNSetLocale();
    CHECK(rc == GC_OK || rc == GC_ALREADY);
    handle = cVNGetLocale();
    CHECK(handle != 0);
    CHECK(GCReleaseLocale(handle, 0) == GC_OK);
    CHECK(setenv("CVNLANG", "no-such-locale", 1) == 0);
    CHECK(cVNSetLocale() == GC_E_LOCALE);
    CHECK(cVNGetLocale() == 0);
    CHECK(unsetenv("CVNLANG") == 0);
    rc = cVNSetLocale();
    CHECK(rc == GC_OK || rc == GC_ALREADY);
}

int main(int argc, char** argv) {
    static CvnSessionBlock not_written;
    static CvnInstanceRec no_instance;
    CvnSessionBlock* def = &not_written;
    CvnInitRec init;
    CVN_HINSTANCE h = NULL;
    CVN_HINSTANCE seen = &no_instance;
    CVN_HCTX ctx = NULL;
    CvnAppDb* pairs = NULL;
    uint16_t count = 0;
    uint32_t version = 0;
    Node* first = NULL;
    int i;
    CvnInitRec swap;
    CvnAppName* apps = NULL;
    if (argc != 2) return 2;

    /* Before the first CvnInit of the process there is no default block. */
    CHECK(GetDefaultContext(&def) == 0);
    CHECK(def == NULL);
    CHECK(GetDefaultContext(NULL) == 1030008);

    check_path();
    CHECK(CvnGetAPIVersion(&version) == 0);
    CHECK(version == 0x50200);
    CHECK(CvnGetAPIVersion(NULL) == 1030008);
    check_locale();

    memset(&init, 0, sizeof init);
    init.api_version = CVNAPI_VERSION;
    init.alloc_fn = alloc_a;
    init.realloc_fn = realloc_a;
    init.free_fn = free_a;
    CHECK(CvnInit(&init, &h) == 0);
    CHECK(GetDefaultContext(&def) == 0);
    CHECK(def != NULL);
    CHECK(def->alloc_style == 1 && def->realloc_style == 1 && def->free_style == 1);
    CHECK(def->message_fn != NULL);
    CHECK(def->status_pair == NULL);

    CHECK(GetInstance(h, &seen, 0, "probe") == 0);
    CHECK(seen == h);
    CHECK(GetInstance(NULL, &seen, 0, "probe") == 1030000);
    CHECK(seen == NULL);

    /* A list of three nodes from the instance's allocator, freed whole. */
    for (i = 0; i < 3; ++i) {
        Node* n = NULL;
        CHECK(CvnAlloc(h, sizeof(Node), (void**)&n) == 0);
        n->value = NULL;
        n->next = first;
        first = n;
    }
    {
        const int live = g_live_a;
        CHECK(cVNFreeLinkedList(h, first) == 0);
        CHECK(g_live_a == live - 3);
    }
    CHECK(cVNFreeLinkedList(h, NULL) == 0);
    CHECK(cVNFreeLinkedList(NULL, NULL) == 1030000);

    /* Literal server and user names: read-only memory, never written. */
    CHECK(CvnLogin(h, "127.0.0.1", "admin", argv[1], &count, &pairs, &ctx) == 0);
    CHECK(ctx != NULL);
    if (pairs != NULL) CHECK(CvnFree(h, pairs) == 0);

    /* Writable names that need trimming and cutting are edited in place. */
    {
        char server[] = "  127.0.0.1  ";
        char user[] = " admin ";
        char long_user[] = "u123456789u123456789u123456789u123456789";
        CVN_HCTX other = NULL;
        CvnAppDb* other_pairs = NULL;
        uint16_t other_count = 0;
        CHECK(CvnLogin(h, server, user, argv[1], &other_count, &other_pairs, &other) == 0);
        CHECK(strcmp(server, "127.0.0.1") == 0);
        CHECK(strcmp(user, "admin") == 0);
        if (other_pairs != NULL) CHECK(CvnFree(h, other_pairs) == 0);
        CHECK(CvnLogout(other) == 0);
        /* Too long: refused whole, the caller's name left as it was. */
        CHECK(CvnLogin(h, server, long_user, argv[1], &other_count, &other_pairs, &other) == 1030009);
        CHECK(strcmp(long_user, "u123456789u123456789u123456789u123456789") == 0);
        CHECK(other == NULL && other_pairs == NULL && other_count == 0);
    }

    /* The context allocates through B while B is exchanged in. */
    memset(&swap, 0, sizeof swap);
    swap.alloc_fn = alloc_b;
    swap.realloc_fn = realloc_b;
    swap.free_fn = free_b;
    CHECK(cVNSetAllocFuncs(ctx, &swap) == 0);
    CHECK(swap.alloc_fn == alloc_a && swap.realloc_fn == realloc_a && swap.free_fn == free_a);
    count = 0;
    CHECK(CvnListApplications(ctx, &count, &apps) == 0);
    CHECK(count > 0 && apps != NULL);
    CHECK(g_live_b >= 1);
    CHECK(free_b(apps) == 0);
    CHECK(cVNSetAllocFuncs(ctx, &swap) == 0);
    CHECK(swap.alloc_fn == alloc_b && swap.free_fn == free_b);
    CHECK(cVNSetAllocFuncs(ctx, NULL) == 1030008);
    CHECK(cVNSetAllocFuncs(NULL, &swap) == 1030001);

    CHECK(CvnLogout(ctx) == 0);
    CHECK(CvnTerm(h) == 0);
    CHECK(g_live_a == 0);
    CHECK(g_live_b == 0);
    /* The default block stays for the process. */
    CHECK(GetDefaultContext(&def) == 0);
    CHECK(def != NULL);
    return 0;
}
