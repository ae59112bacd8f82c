// The companion's commands. Each takes the arguments after its name and returns the exit status:
// 0 done, 1 an I/O failure or a failed check, 2 a command line to correct.
#pragma once

#include <string>

int renderCommand(int argc, char **argv);
int verifyCommand(int argc, char **argv);
int benchCommand(int argc, char **argv);
int compareCommand(int argc, char **argv);
int countCommand(int argc, char **argv);
int abCommand(int argc, char **argv);

extern const char kRenderUsage[];
extern const char kVerifyUsage[];
std::string benchUsage();   // its numbers taken from the sampling plans
extern const char kCompareUsage[];
extern const char kCountUsage[];
std::string abUsage();
