// SPDX-License-Identifier: MIT
// Start-up, measured from outside as a user meets it ("start-up" in the
// table).
//
// This program starts mbwire as is (no option, no variable of its own) and a
// minimal Qt Widgets window, one after the other in rounds, and watches the
// display for the moment each main window is shown, matched by its title
// (startup_launch.h: on Linux a virtual X display of its own, on Windows the
// desktop). Each program then runs for a second more, is ended, and its peak
// resident memory is taken. Ratios are taken round by round.
//
// A third program, the minimal window with one line of text, shows how much
// of the difference any window that shows text pays (fonts). Further
// programs, given with --baseline, are earlier builds of mbwire from the
// repository's history: mbwire is measured against each, in the same rounds.
//
// Usage: bench_startup <mbwire> <minimal window> <minimal window with text>
//                      [--baseline <label>=<program>]... [--short]

#include "startup_launch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

int g_failures = 0;

void check(bool condition, const std::string &what)
{
    if (!condition) {
        ++g_failures;
        std::printf("CHECK FAILED: %s\n", what.c_str());
        std::fflush(stdout);
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const char *figure, double value, int decimals, const char *goal = "-",
         const char *verdict = "-")
{
    std::printf("ROW|start-up|%s|%.*f|%s|%s\n", figure, decimals, value, goal, verdict);
    std::fflush(stdout);
}

struct Program {
    std::string label;
    std::string path;
    std::string title;
    std::vector<double> map, cpu, rss;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <mbwire> <minimal window> <minimal window with text> "
                     "[--baseline <label>=<program>]... [--short]\n",
                     argv[0]);
        return 2;
    }
    bool brief =
        getenv("MBWIRE_BENCH_SHORT") && std::strcmp(getenv("MBWIRE_BENCH_SHORT"), "1") == 0;
    const std::string mbwireTitle = "mbwire - Modbus/TCP test tool";
    std::vector<Program> programs = {
        {"mbwire", argv[1], mbwireTitle, {}, {}, {}},
        {"minimal Qt window", argv[2], "mbwire bench minimal window", {}, {}, {}},
        {"minimal window with one label",
         argv[3],
         "mbwire bench minimal window with text",
         {},
         {},
         {}},
    };
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            brief = true;
        } else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc) {
            const std::string spec = argv[++i];
            const std::size_t eq = spec.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--baseline wants <label>=<program>\n");
                return 2;
            }
            programs.push_back({spec.substr(0, eq), spec.substr(eq + 1), mbwireTitle, {}, {}, {}});
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const int rounds = brief ? 1 : 30;

    LaunchDisplay display;
    std::string error;
    if (!display.open(&error)) {
        // Not a skip: the start-up cannot be measured, so the benchmark fails.
        std::printf("CHECK FAILED: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s, %d rounds after one warm-up each%s\n", display.description().c_str(), rounds,
                brief ? " (short mode)" : "");
    for (const Program &p : programs)
        std::printf("  %s: %s\n", p.label.c_str(), p.path.c_str());

    // Every launch must show its window.
    auto launch = [&display](const Program &p) {
        const Launch l = display.launch(p.path, p.title);
        check(!std::isnan(l.mapMs),
              p.path + ": the window \"" + p.title + "\" was shown within 20 s");
        return l;
    };
    for (const Program &p : programs)
        launch(p);
    const std::size_t n = programs.size();
    for (int i = 0; i < rounds; ++i) {
        // Each round starts with another program, so that none always
        // follows the same one.
        std::printf("  round %d:", i + 1);
        for (std::size_t k = 0; k < n; ++k) {
            Program &p = programs[(std::size_t(i) + k) % n];
            const Launch l = launch(p);
            p.map.push_back(l.mapMs);
            p.cpu.push_back(l.cpuMs);
            p.rss.push_back(l.peakRssMb);
        }
        for (const Program &p : programs)
            std::printf(" %s %.1f ms (CPU %.1f ms) %.1f MB;", p.label.c_str(), p.map.back(),
                        p.cpu.back(), p.rss.back());
        std::printf("\n");
        std::fflush(stdout);
    }

    // Ratios of mbwire to another program, round by round.
    auto ratios = [](const std::vector<double> &a, const std::vector<double> &b) {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / b[i]);
        return r;
    };
    auto ratio = [&](const std::vector<double> &a, const std::vector<double> &b) {
        return median(ratios(a, b));
    };
    auto quartile = [](std::vector<double> v, int q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? NAN : v[std::min(v.size() - 1, v.size() * std::size_t(q) / 4)];
    };
    const Program &mbwire = programs[0];
    for (const Program &p : programs) {
        const std::string map = "exec to main window mapped: " + p.label + ", ms";
        row(map.c_str(), median(p.map), 1);
    }
    for (const Program &p : programs) {
        const std::string map = "exec to main window mapped: " + p.label + ", fastest, ms";
        row(map.c_str(), *std::min_element(p.map.begin(), p.map.end()), 1);
    }
    for (const Program &p : programs) {
        const std::string cpu = "processor time until mapped: " + p.label + ", ms";
        row(cpu.c_str(), median(p.cpu), 1);
    }
    for (const Program &p : programs) {
        const std::string rss = "peak resident memory: " + p.label + ", MB";
        row(rss.c_str(), median(p.rss), 1);
    }
    const double mapMinimal = ratio(mbwire.map, programs[1].map);
    const double rssMinimal = ratio(mbwire.rss, programs[1].rss);
    row("exec to mapped: mbwire / minimal", mapMinimal, 3, "<= 1.2",
        mapMinimal <= 1.2 ? "met" : "MISSED");
    row("exec to mapped: mbwire / minimal with one label", ratio(mbwire.map, programs[2].map), 3);
    row("peak resident memory: mbwire / minimal", rssMinimal, 3, "<= 1.2",
        rssMinimal <= 1.2 ? "met" : "MISSED");
    row("peak resident memory: mbwire / minimal with one label", ratio(mbwire.rss, programs[2].rss),
        3);
    // No slower and no more memory than the earlier build, within the
    // spread of repeated launches (see docs/performance.md).
    for (std::size_t k = 3; k < n; ++k) {
        const std::string map = "exec to mapped: mbwire / " + programs[k].label;
        const std::string cpu = "processor time until mapped: mbwire / " + programs[k].label;
        const std::string rss = "peak resident memory: mbwire / " + programs[k].label;
        const double m = ratio(mbwire.map, programs[k].map);
        const double c = ratio(mbwire.cpu, programs[k].cpu);
        const double r = ratio(mbwire.rss, programs[k].rss);
        row(map.c_str(), m, 3, "<= 1.00", m <= 1.0 ? "met" : "MISSED");
        row(cpu.c_str(), c, 3, "<= 1.00", c <= 1.0 ? "met" : "MISSED");
        row(rss.c_str(), r, 3, "<= 1.00", r <= 1.0 ? "met" : "MISSED");
        // How far single rounds spread: the middle half of the ratios.
        std::printf("ROW|start-up|%s, middle half of the rounds|%.3f to %.3f|-|-\n", map.c_str(),
                    quartile(ratios(mbwire.map, programs[k].map), 1),
                    quartile(ratios(mbwire.map, programs[k].map), 3));
        std::printf("ROW|start-up|%s, middle half of the rounds|%.3f to %.3f|-|-\n", cpu.c_str(),
                    quartile(ratios(mbwire.cpu, programs[k].cpu), 1),
                    quartile(ratios(mbwire.cpu, programs[k].cpu), 3));
    }
    return g_failures == 0 ? 0 : 1;
}
