// A terminal's screen as an ANSI file ansilove renders, for the README's
// pictures of intro-term: reads what `tmux capture-pane -e -p` prints (the
// screen's lines with their colours) on standard input, reads it as a
// terminal would (libvterm, COLUMNS x ROWS), and writes every cell in CP437
// with its colours as PabloDraw's 24-bit sequences, which ansilove draws in
// any colour, on standard output.
//
//   tmux capture-pane -e -p -t SESSION | terminal_shot 80 25 > shot.ans
//   ansilove -c 80 -o shot.png shot.ans
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "lib/ansi/ansi.h"
#include "tests/terminal/vt_screen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: terminal_shot COLUMNS ROWS < CAPTURE > FILE.ANS\n");
        return 2;
    }
    const int columns = std::atoi(argv[1]);
    const int rows = std::atoi(argv[2]);
    const std::string capture((std::istreambuf_iterator<char>(std::cin)),
                              std::istreambuf_iterator<char>());
    // Its lines, each but the last ended so that the next starts at the left.
    std::string stream;
    for (std::size_t at = 0; at < capture.size();) {
        std::size_t end = capture.find('\n', at);
        if (end == std::string::npos) end = capture.size();
        if (at > 0) stream += "\r\n";
        stream += capture.substr(at, end - at);
        at = end + 1;
    }
    testing_support::VtScreen vt(columns, rows, true);
    vt.feed(stream);
    std::string out;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const ansi::Cell c = vt.cell(x, y, ansi::Colours::truecolour);
            out += "\x1b[0;" + std::to_string(c.bg >> 16) + ";" +
                   std::to_string((c.bg >> 8) & 255) + ";" + std::to_string(c.bg & 255) +
                   "t\x1b[1;" + std::to_string(c.fg >> 16) + ";" +
                   std::to_string((c.fg >> 8) & 255) + ";" + std::to_string(c.fg & 255) + "t";
            ansi::put_char(out, c.ch, ansi::Charset::cp437);
        }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
