/* The helper library the origin hook finds beside itself. */
__attribute__((visibility("default"))) int origin_helper_value(void) {
    return 7;
}
