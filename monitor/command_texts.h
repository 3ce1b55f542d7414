// What the reports say of a turn's command: what was started, or why it could not start. The
// verbose report, --run and the settings check say it in the same words.
#pragma once

#include <string>

#include "host/processes.h"
#include "host/runtime/run_time_error.h"

namespace kelvane {

// What was started, for a report: "pid 4242: program ./tool, words: tool AB_auto.sav 'two
// words'" where the host gives the words (POSIX), "pid 4242: command line: tool.exe
// AB_auto.sav" where it gives the command line (Windows). A word that is empty or holds a
// character other than letters, digits and "_-+.,/:=@%" is shown in single quotes. Where the
// host gives both (a batch file through Wine), the line follows: "...; cmd reads: LINE".
std::string StartedText(const StartedCommand& started);

// Why a command could not start, as the program search tells it: a quote left open, no
// program named, a program that can't be found (ProgramNotFound), or else the error of the
// start itself.
std::string WhyNotStarted(Processes& processes, const std::string& command,
                          const RunTimeError& error);

// That the search found no program for a command: 'the program "NAME" can't be found', then
// what follows (for the settings check, what that means for the command). NAME is the program
// as the search read it, or, where the shell's word rules took a backslash in it for an
// escape, as the command writes it, and the reason is told after where the Windows reading
// names a file or folder that is there. A file in the program's place that can't start is
// told as what it is: no run bit, not a program, a script for Linux, a Windows program
// without Wine, a folder, a DOS program; a file of the name in another letter case, where
// case counts, is named. Where a blank ended the program's name and the words up to a later
// blank name a file (asked of the program search), or the name looks like a path cut at a
// blank, the hint to put that name in double quotes follows.
std::string ProgramNotFound(Processes& processes, const std::string& command,
                            const ProgramSearch& search, const std::string& then = "");

}  // namespace kelvane
