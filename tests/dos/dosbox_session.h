// One run of INTRO.EXE in DOSBox on a private X display: screenshots at a few
// moments while the intro runs, then Esc held until DOSBox leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos_test {

struct Tools {
    std::string dosbox, xvfb, xdotool;
};

struct Image {
    std::string path;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3
};

// Reads a PNG (palette ones expanded) as RGB; an empty string or why not.
std::string read_png(const std::string& path, Image& image);

struct Session {
    std::string failure;             // why the run couldn't be carried out, empty if it was
    std::string machine;             // DOSBox's machine= setting
    std::vector<double> shot_times;  // seconds after the intro started
    std::vector<Image> shots;
    bool running_before_escape = false;  // the intro still ran when Esc went down
    bool exited_after_escape = false;    // DOSBox left within the deadline after Esc
    bool has_output = false;
    std::string output;       // what the program wrote to its redirected standard output
    std::string return_code;  // "ZERO" or "NONZERO", as the batch file saw ERRORLEVEL
    std::string log;          // DOSBox's own output, for failure messages
};

// Runs INTRO.EXE (`exe`) in DOSBox with machine=`machine`, in the folder `work`
// (emptied first), taking `shots` screenshots.
Session run_dosbox(const Tools& tools, const std::string& exe, const std::string& machine,
                   const std::string& work, int shots);

}  // namespace dos_test
