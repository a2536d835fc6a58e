#include "lib/startup.hpp"

int main(int argc, char** argv) { corvalendix::start_application(argc, argv); }
