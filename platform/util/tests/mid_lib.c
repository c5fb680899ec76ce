/* A library a hook needs beside it, which needs the helper through a
 * RUNPATH of its own. */
int origin_helper_value(void);

__attribute__((visibility("default"))) int mid_value(void) {
    return origin_helper_value();
}
