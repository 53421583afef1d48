// One run of INTRO.EXE in DOSBox on a private X display: screenshots at a few
// moments while the intro runs, then Esc held until DOSBox leaves.
#pragma once

#include <cstddef>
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

// What a screenshot and a frame of the model can agree on, one value a pixel.
// svga_s3 saves the 320 x 200 picture with its palette: the colours are the
// DAC's 6-bit values widened, and pixel row r is what the model scans out on
// line 2r + 1 (the split starts at row (L + 1) div 2 for line compare L).
// vgaonly saves all 640 x 400 dots through 16-bit colour: 5, 6 and 5 bits.
struct Comparison {
    uint32_t width, height;
    uint32_t (*key)(const uint8_t* rgb);
    uint32_t frame_x(uint32_t x) const { return width == 320 ? x : x / 2; }
    uint32_t frame_y(uint32_t y) const { return height == 200 ? 2 * y + 1 : y; }
};
uint32_t dac_key(const uint8_t* rgb);
Comparison comparison_for(const std::string& machine);

// Which of the model's frames each screenshot of a session is: fed the
// model's 320 x 400 rgb24 frames in order, it keeps every frame each
// screenshot equals, and the closest one for a message when none does.
class ShotMatcher {
public:
    ShotMatcher(const std::vector<Image>& shots, const Comparison& c);
    // Empty, or the first screenshot whose size is not the comparison's.
    const std::string& fault() const { return fault_; }
    void frame(long number, const uint8_t* rgb);
    // Whether every screenshot is a frame, in the order they were taken (the
    // earliest choice that keeps the order is the one tested): empty, or why
    // not. `what` names the frames fed ("the first 2300").
    std::string in_order(const Session& s, const std::string& what) const;
    // Each screenshot's values, as the comparison sees them.
    const std::vector<std::vector<uint32_t>>& keys() const { return shots_; }

private:
    struct Matches {
        std::vector<long> frames;
        size_t differences = SIZE_MAX;
        long closest = 0;
    };
    Comparison c_;
    std::string fault_;
    std::vector<std::vector<uint32_t>> shots_;
    std::vector<Matches> matches_;
    std::vector<uint32_t> frame_keys_;
};

// A DOSBox test program's main: runs the tests, or reports them all skipped
// (exit 77, CTest's SKIP_RETURN_CODE) when DOSBox, Xvfb or xdotool is missing.
int run_tests_or_skip(const Tools& tools, int argc, char** argv);

}  // namespace dos_test
