// Built only by the warnings_fail_the_build test: a unit of ours with one
// warning (an unused variable), which must stop the build.
int WarningPlant() {
    int unused = 0;
    return 1;
}
