/*
 * Hands the arguments to QuillfenApp::run and returns its exit code.
 */
#include "desktop/QuillfenApp.h"

int main(int argc, char** argv) { return QuillfenApp::run(argc, argv); }
