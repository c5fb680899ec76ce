/* A library with one function, for the trust rule's load tests. */
__attribute__((visibility("default"))) int trust_test_answer(void) {
    return 42;
}
