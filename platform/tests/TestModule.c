/* Gives the module tests a symbol with a known result. */
int fab_test_module_answer(void) { return 42; }
