#pragma once
// Command lines of the external XMLTV grabber and the user's post-processing script.
#include <string>
#include <vector>

// The grabber program as configured: trimmed, one enclosing pair of double quotes removed.
std::string GrabberProgram(const std::string& sConfigured);

// The grabber's arguments from the parameter template: every ">" becomes "--output ", the
// template is split into arguments as a command line is (white space separates, double
// quotes group and are removed), then the placeholders "[XML_file]" and "[EPG_file]" (the
// output file), "[days]" and "[config]" are replaced inside each argument. A substituted
// value is always part of one argument, whatever characters it holds.
std::vector<std::string> GrabberArguments(const std::string& sTemplate,
                                          const std::string& sOutputFile, int nDays,
                                          const std::string& sConfig);

// The script's text for the command interpreter: "[%1%]" and "[%2%]" replaced by the
// two paths quoted for the shell. Quotes written around a placeholder in the template
// are dropped, since the path brings its own.
std::string ScriptCommand(const std::string& sTemplate, const std::string& sInput,
                          const std::string& sOutput);

// One argument quoted for the POSIX shell.
std::string ShellQuote(const std::string& s);

// Nice increment of the Priority setting: 0 high ... 4 idle; others normal.
int GrabberNice(int nPriority);

// The folder the grabber runs in: the program's folder, or the data folder's Guide folder
// when the program is named without one.
std::string GrabberWorkingFolder(const std::string& sProgram, const std::string& sFallback);
