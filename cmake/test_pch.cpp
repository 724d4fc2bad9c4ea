// The program that builds the test programs' precompiled header (see lw_test_pch): it has no tests
// of its own.
