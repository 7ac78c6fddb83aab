// What the velkora-tiles tests share: one run of the tool and the small
// region they fetch.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace VelkoraTest {

struct TRun {
    int Exit = -1;
    std::string Out, Err;
};

// Runs argv to its end (a minute at most) with its output and errors in
// the files named, and reads them back.
inline TRun RunToFiles(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    TChildProcess child(argv, out, err);
    TRun r;
    r.Exit = child.Wait(std::chrono::seconds(60)).value_or(-1);
    r.Out = ReadFile(out).value_or("");
    r.Err = ReadFile(err).value_or("");
    return r;
}

// Five tiles: zoom 9 (309, 160) and zoom 10 columns 618..619, rows 320..321.
constexpr const char* kSmallBox = "37.3,55.4,37.9,55.7";

}  // namespace VelkoraTest
