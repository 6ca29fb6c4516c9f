#include <gtest/gtest.h>

#include "Grabber.h"
#include "plat/base/process.h"

using Args = std::vector<std::string>;

TEST(Grabber, ProgramLosesItsEnclosingQuotes) {
    EXPECT_EQ(GrabberProgram("  \"/opt/xmltv/tv_grab na\"  "), "/opt/xmltv/tv_grab na");
    EXPECT_EQ(GrabberProgram("/usr/bin/tv_grab_uk"), "/usr/bin/tv_grab_uk");
    EXPECT_EQ(GrabberProgram("\"/usr/bin/x"), "/usr/bin/x");
}

TEST(Grabber, TemplateBecomesArgumentsWithoutAShell) {
    // ">" becomes "--output "; each placeholder stays inside its own argument, so a path
    // with spaces, quotes or shell characters can never split or run anything.
    const std::string out = "/tmp/EPG 1'$(rm -rf x);.xml";
    EXPECT_EQ(GrabberArguments("--days [days] > [XML_file]", out, 5, "c"),
              (Args{"--days", "5", "--output", out}));
    EXPECT_EQ(GrabberArguments(">[EPG_file] --config-file \"[config]\"", out, 2, "my conf"),
              (Args{"--output", out, "--config-file", "my conf"}));
    EXPECT_EQ(GrabberArguments("--file=[XML_file] --quiet", "/t/a", 1, ""),
              (Args{"--file=/t/a", "--quiet"}));
    // A value holding a placeholder is not replaced again.
    EXPECT_EQ(GrabberArguments("[config]", "/o", 1, "[days]"), (Args{"[days]"}));
    EXPECT_TRUE(GrabberArguments("   ", "/o", 1, "").empty());
}

TEST(Grabber, ScriptPathsReachTheScriptUnchanged) {
    const std::string in = "/tmp/SCR a'b \"c\" $(echo no)";
    const std::string out = "/tmp/EPG;`x`";
    // Quotes around a placeholder in the template are taken over by the quoting.
    for (const char* tpl : {"printf '%s|' [%1%] [%2%]", "printf '%s|' \"[%1%]\" '[%2%]'"}) {
        plat::Process p;
        plat::ProcessOptions opt;
        opt.captureStdout = true;
        ASSERT_TRUE(p.start("/bin/sh", {"-c", ScriptCommand(tpl, in, out)}, opt));
        std::string text;
        bool eof = false;
        while (!eof)
            text += p.readStdout(5000, &eof);
        p.wait(5000);
        EXPECT_EQ(text, in + "|" + out + "|") << tpl;
    }
}

TEST(Grabber, PriorityAndWorkingFolder) {
    EXPECT_LT(GrabberNice(0), GrabberNice(1));
    EXPECT_EQ(GrabberNice(2), 0);
    EXPECT_EQ(GrabberNice(7), 0);
    EXPECT_EQ(GrabberNice(4), 19);
    EXPECT_EQ(GrabberWorkingFolder("/opt/x/grab", "/d"), "/opt/x");
    EXPECT_EQ(GrabberWorkingFolder("grab", "/d"), "/d");
}
