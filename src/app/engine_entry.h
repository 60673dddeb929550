#pragma once

// The engine library's one entry, which the program finds by name once it has loaded it.
#define ORVEL_ENGINE_ENTRY "orvel_engine_main"
#define ORVEL_ENGINE_EXPORT __attribute__((visibility("default")))

extern "C" {
// The program as it would run with `argc` and `argv`, the window included; the exit code.
typedef int (*OrvelEngineMain)(int argc, char** argv);
}
