/* An outside C program that links the client API alone and runs a client
 * dimension build on local files, as a user of the client API does:
 *
 *   scan_session FOLDER
 *
 * In FOLDER (which must exist) it writes an outline file "region.otl" with
 * the dimension Region over East and West through the outline engine's
 * table of the client API, a rules file "pc.rul" (parent-child build of
 * Region from comma-separated fields, the bytes below) and a data file
 * "pc.txt" ("East,Reno" and "West,Yuma"), runs cVNScanObject on a local
 * context and reads the outline file back: Reno must now be a child of East
 * and Yuma of West. The client API reaches the outline engine by itself;
 * nothing else is loaded by this program. Prints each step; exits 0 when
 * the build worked, else 1 with the failing step. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvnapi.h"

/* The rules file: the object file header of a rules object, the rules
 * header (one dimension Region, built parent-child from two fields), and
 * the rule list (a comma as field delimiter; field 1 the parent, field 2
 * the child of Region). */
static const unsigned char kRules[] = {
#include "scan_session_rules.inc"
};

static int fail(const char* step, int32_t rc) {
    printf("%s failed: %d\n", step, (int)rc);
    return 1;
}

static int write_file(const char* path, const void* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    const int ok = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

static void set_name(CvnMemberInfo* info, const char* name) {
    memset(info, 0, sizeof *info);
    snprintf(info->head.name, sizeof info->head.name, "%s", name);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: scan_session FOLDER\n");
        return 2;
    }
    char outline_path[1024], rules_path[1024], data_path[1024];
    snprintf(outline_path, sizeof outline_path, "%s/region.otl", argv[1]);
    snprintf(rules_path, sizeof rules_path, "%s/pc.rul", argv[1]);
    snprintf(data_path, sizeof data_path, "%s/pc.txt", argv[1]);

    CvnInitRec init;
    memset(&init, 0, sizeof init);
    init.api_version = 0x50200;
    CVN_HINSTANCE instance = NULL;
    int32_t rc = CvnInit(&init, &instance);
    if (rc != 0) return fail("CvnInit", rc);
    CVN_HCTX ctx = NULL;
    rc = CvnCreateLocalContext(instance, NULL, NULL, &ctx);
    if (rc != 0) return fail("CvnCreateLocalContext", rc);
    printf("instance and local context started\n");

    /* The outline: Region over East and West. */
    CvnOtlEngine engine;
    cVNGetOutlineEngine(&engine);
    CvnOutlineInfo info;
    memset(&info, 0, sizeof info);
    CVN_HOUTLINE outline = NULL;
    rc = engine.new_outline(ctx->session, &info, &outline);
    if (rc != 0) return fail("new outline", rc);
    CvnMemberInfo member;
    CVN_HMEMBER region = NULL, east = NULL, west = NULL;
    set_name(&member, "Region");
    rc = engine.add_member(outline, &member, NULL, NULL, &region, 0);
    if (rc == 0) {
        set_name(&member, "East");
        rc = engine.add_member(outline, &member, region, NULL, &east, 0);
    }
    if (rc == 0) {
        set_name(&member, "West");
        rc = engine.add_member(outline, &member, region, east, &west, 0);
    }
    if (rc == 0) rc = engine.write_outline(outline, outline_path, 0);
    (void)engine.close_outline(outline);
    if (rc != 0) return fail("writing the outline", rc);
    printf("outline written: Region over East and West\n");

    static const char kData[] = "East,Reno\nWest,Yuma\n";
    if (!write_file(rules_path, kRules, sizeof kRules) || !write_file(data_path, kData, sizeof kData - 1))
        return fail("writing the rules and data files", -1);

    /* The build: rules and data are plain files (no application). */
    CvnObjectDef rules = {ctx, 0x8, NULL, NULL, rules_path};
    CvnObjectDef data = {ctx, 0x800, NULL, NULL, data_path};
    CvnShrMbrUnknown* unknown = NULL;
    rc = cVNScanObject(ctx, outline_path, &rules, &data, &unknown, NULL, NULL);
    if (unknown != NULL) (void)cVNFreeMbrUnknown(ctx, unknown);
    if (rc != 0) return fail("cVNScanObject", rc);
    printf("cVNScanObject built the dimension\n");

    /* The outline file as the build left it. */
    outline = NULL;
    rc = engine.open_outline(ctx->session, outline_path, 0, &outline);
    if (rc != 0) return fail("opening the built outline", rc);
    const char* pairs[2][2] = {{"Reno", "East"}, {"Yuma", "West"}};
    for (int i = 0; i < 2 && rc == 0; ++i) {
        CVN_HMEMBER child = NULL, parent = NULL;
        rc = engine.find_member(outline, pairs[i][0], &child);
        if (rc == 0 && child == NULL) rc = -1;
        if (rc == 0) rc = engine.get_parent(outline, child, &parent);
        CvnMemberInfo* got = NULL;
        if (rc == 0) rc = engine.get_member_info(outline, parent, &got);
        if (rc == 0 && strcmp(got->head.name, pairs[i][1]) != 0) rc = -1;
        if (got != NULL) (void)CvnFree(instance, got);
        if (rc == 0) printf("%s is a child of %s\n", pairs[i][0], pairs[i][1]);
    }
    (void)engine.close_outline(outline);
    if (rc != 0) return fail("checking the built outline", rc);

    (void)CvnDeleteLocalContext(ctx);
    rc = CvnTerm(instance);
    if (rc != 0) return fail("CvnTerm", rc);
    printf("scan session done\n");
    return 0;
}
