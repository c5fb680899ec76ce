/* A status enum and a flag header that reuses one of its names. */
enum FixtureStatus {
    FIXTURE_OK = 0,
    FIXTURE_SEGMENT = 1130500,
};
#define FIXTURE_SEGMENT 0x8u
#define FIXTURE_OTHER_BIT 0x10u
