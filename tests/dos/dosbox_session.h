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
    Image prompt;             // with at_prompt: the screen a moment after the intro ended
};

enum class Ending {
    // The batch file redirects the program's output to OUT.TXT, records its
    // return code and leaves DOSBox; Esc is held for 0.4 s.
    batch_exit,
    // The program runs with its output on the screen and the batch file ends
    // at the shell's prompt, which reads whatever keys are still queued.
    // "DIR" is typed while the intro runs, then Esc held for 0.25 s, less than
    // the keyboard's delay before it repeats a key: without repeats, every
    // key typed has been queued before the intro ends.
    at_prompt,
};

// Runs INTRO.EXE (`exe`) in DOSBox with machine=`machine`, in the folder `work`
// (emptied first), taking `shots` screenshots.
Session run_dosbox(const Tools& tools, const std::string& exe, const std::string& machine,
                   const std::string& work, int shots, Ending ending = Ending::batch_exit);

}  // namespace dos_test
