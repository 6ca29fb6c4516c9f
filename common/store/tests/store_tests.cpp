/*
 * Checks how system variables, module events, catalogues and stored passwords are read, looked up
 * and, for fired events, logged. The file tests write a small XML file with folderWith and hand
 * its folder, not the file's path, to the loader. That folder is named after the running test and
 * emptied on each call, so a second call in the same test takes the earlier file away.
 * Expectations build on one another within a test, as the lists are loaded once and then changed
 * or searched.
 */
#include <gtest/gtest.h>

#include "ndx_test.h"
#include "plat/base.h"
#include "store/catalogs.h"
#include "store/events.h"
#include "store/scramble.h"
#include "store/sysvars.h"

namespace {

// A folder of its own per test, holding the given file.
std::string folderWith(const std::string& name, const std::string& content) {
    // The name comes from the running test, so this works only inside a test body; elsewhere
    // current_test_info() is null.
    std::string dir = plat::joinPath(ndx::test::home(),
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run or an earlier call in the same test left; the "no file" check for
    // the system variables relies on it.
    plat::removeTree(dir);
    plat::makeFolders(dir);
    plat::writeFileAtomic(plat::joinPath(dir, name), content);
    return dir;
}

TEST(SysVars, DefaultsOverlayAndSetters) {
    CSysVars vars;
    CSysDisplayOptions d;
    d.bShowCursor = true;
    // Fills the list with the built-in variables in a fixed order. Switches become text: the
    // cursor option set above gives "1", the untouched taskbar option "0".
    vars.SetDefaults(d);
    ASSERT_EQ(vars.size(), 14u);
    EXPECT_EQ(vars[0]->m_sName, "moviecols");
    EXPECT_EQ(vars[8]->m_sName, "showcursor");
    EXPECT_EQ(vars[8]->m_sValue, "1");
    EXPECT_EQ(vars.Find("hidetaskbar")->m_sValue, "0");

    std::string dir = folderWith("sysvars.xml",
                                 "<vars><var name=\"moviecols\" value=\"4\"/>"
                                 "<var name=\"logo\" desc=\"Logo\" value=\"a.png\" type=\"image\"/>"
                                 "<var name=\"moviecols\" desc=\"again\" value=\"5\" type=\"image\"/>"
                                 "<var name=\"new\" value=\"1\"/><var name=\"new\" desc=\"d\" value=\"2\"/>"
                                 "<var value=\"nameless\"/></vars>");
    // The file is laid over the defaults. A known name is updated and an unknown one appended, so
    // "moviecols" goes to "4" and then "5" in its old place.
    ASSERT_TRUE(vars.Load(dir));
    CSysVar* cols = vars.Find("moviecols");
    EXPECT_EQ(cols, vars[0].get());  // position and type stay
    EXPECT_EQ(cols->m_sValue, "5");
    EXPECT_EQ(cols->m_sDesc, "again");
    EXPECT_EQ(cols->m_nType, CSysVar::typeValue);
    EXPECT_EQ(vars.Find("logo")->m_nType, CSysVar::typeImage);
    // A name that is new to the list and occurs twice in the file ends up as one variable with the
    // later value and description.
    EXPECT_EQ(vars.Find("new")->m_sValue, "2");
    EXPECT_EQ(vars.Find("new")->m_sDesc, "d");
    EXPECT_EQ(vars.Find("")->m_sValue, "nameless");
    // The 14 defaults plus "logo", "new" and the one without a name.
    EXPECT_EQ(vars.size(), 17u);

    // SetNumber finds by name alone; SetText by name and type.
    vars.SetNumber("logo", "Logo", 7, CSysVar::typeValue);
    // The value changes from "a.png" to "7", but the type passed in is ignored because the name
    // already exists.
    EXPECT_EQ(vars.Find("logo")->m_sValue, "7");
    EXPECT_EQ(vars.Find("logo")->m_nType, CSysVar::typeImage);
    vars.SetText("logo", "plain", "b", CSysVar::typeValue);
    // The existing "logo" is an image, so name and type together match nothing and SetText appends
    // a second "logo".
    EXPECT_EQ(vars.size(), 18u);
    EXPECT_EQ(vars.Find("logo", 0)->m_nType, CSysVar::typeImage);
    // Two variables now share the name, and the type picks the one to return.
    EXPECT_EQ(vars.Find("logo", CSysVar::typeValue)->m_sValue, "b");
    EXPECT_EQ(vars.Find("Logo"), nullptr);  // names keep their case

    // The helper has emptied the folder, so sysvars.xml is gone. A failed load keeps the 18
    // variables here, while the event and catalogue lists below end up empty.
    EXPECT_FALSE(vars.Load(folderWith("other.xml", "")));  // no file: nothing changes
    EXPECT_EQ(vars.size(), 18u);
}

TEST(Events, LoadLookupAndLog) {
    std::string dir = folderWith(
        "Events.xml",
        "<events>"
        "<module name=\"System\"><params><param name=\"file\" type=\"string\"/>"
        "<param name=\"n\" desc=\"Count\" type=\"int\"/><param name=\"odd\" type=\"blob\"/></params>"
        "<event id=\" +1x\" name=\"Start\"><program command=\"/bin/a\" waittoend=\"1\"/>text"
        "<unknown/><program command=\"/bin/b\" waittoend=\"yes\" showtype=\"3\"/>"
        "<plugin pluginid=\"P\" function=\"F\" canceldefault=\"1\"/></event>"
        "<event id=\"2\" name=\"Exit\" desc=\"Leaving\"/></module>"
        "<module name=\"TV\"/><module/><module/><module/>"
        "<module name=\"Gen1\" moduleid=\"{A}\"/><module name=\"Gen2\" moduleid=\"{A}\"/>"
        "<module moduleid=\"{B}\"><event id=\"5\"><device name=\"Lamp\" command=\"3\" param1=\"on\"/>"
        "<dll command=\"lib.so\" function=\"f\"/><external extfilter=\"*\"/><internal extfilter=\".mp3\"/>"
        "<system function=\"_sys_hibernate_\"/><girder params=\"p\" canceldefault=\"1\"/></event></module>"
        "</events>");
    CModuleEventList list;
    ASSERT_TRUE(list.Load(dir));
    // Modules without any attributes count too; they keep the later ones in their positions.
    ASSERT_EQ(list.size(), 8u);
    // Modules are numbered from 1, so this is the first one in the file.
    CModuleEventRec* sys = list.FindModule(1);
    ASSERT_TRUE(sys);
    ASSERT_EQ(sys->m_arParams.size(), 3u);
    EXPECT_EQ(sys->m_arParams[0]->m_sDesc, "file");  // desc defaults to the name
    EXPECT_EQ(sys->m_arParams[1]->m_nType, ptInt);
    // The unknown type "blob" falls back to a string.
    EXPECT_EQ(sys->m_arParams[2]->m_nType, ptString);
    // The id " +1x" is read as 1: the blank and the plus sign are accepted, and reading stops at
    // the "x".
    CModuleEvent* start = sys->FindEvent(1);
    ASSERT_TRUE(start);
    // Without a desc attribute the event's description is its name.
    EXPECT_EQ(start->m_sDesc, "Start");
    // Types and actions are parallel lists in file order, so index 0 of one belongs to index 0 of
    // the other. The text and the unknown element between the actions add no entry to either.
    EXPECT_EQ(start->m_arActionTypes, (std::vector<CEventActionType>{ActionProgram, ActionProgram, ActionPluginEvent}));
    auto* a = dynamic_cast<CEventActionRec*>(start->m_arActions[0].get());
    auto* b = dynamic_cast<CEventActionRec*>(start->m_arActions[1].get());
    auto* p = dynamic_cast<CCallActionRec*>(start->m_arActions[2].get());
    // The casts check the concrete class behind each action, and a wrong one gives null. The test
    // has to stop here before the pointers are used.
    ASSERT_TRUE(a && b && p);
    EXPECT_TRUE(a->m_bWaitToEnd);
    // No showtype attribute means 1.
    EXPECT_EQ(a->m_nShowType, 1);
    // "yes" doesn't count as set, while "1" does.
    EXPECT_FALSE(b->m_bWaitToEnd);
    EXPECT_EQ(b->m_nShowType, 3);
    // The plug-in's id is kept in the command field, where the dll action below has its library.
    EXPECT_EQ(p->m_sCommand, "P");
    EXPECT_TRUE(p->m_bCancelDefault);
    EXPECT_EQ(sys->FindEvent(2)->m_sDesc, "Leaving");
    EXPECT_FALSE(sys->FindEvent(2)->HasActions());

    EXPECT_EQ(list.FindModule(6, "{A}")->m_sName, "Gen1");  // the first of the same id
    // This module is the eighth in the file and is still found under number 6, so the id decides
    // among the modules sharing that number.
    CModuleEvent* gen = list.FindModule(6, "{B}")->FindEvent(5);
    ASSERT_TRUE(gen);
    // Element names and action types differ: "external" becomes the associated player, "internal"
    // the internal player and "system" an internal command.
    EXPECT_EQ(gen->m_arActionTypes, (std::vector<CEventActionType>{ActionControlDevice, ActionDll, ActionAssociatedPlayer, ActionInternalPlayer,
                                                                   ActionInternalCommand, ActionGirder}));
    auto* dev = dynamic_cast<CDeviceActionRec*>(gen->m_arActions[0].get());
    // For a device the command is a number, unlike the text commands of the other actions.
    EXPECT_EQ(dev->m_nCommand, 3);
    EXPECT_EQ(dev->m_sParam1, "on");
    EXPECT_EQ(dynamic_cast<CCallActionRec*>(gen->m_arActions[1].get())->m_sCommand, "lib.so");
    EXPECT_EQ(list.FindModule(9), nullptr);

    // The log: one block per fired event, never shortened; the first one makes the folder.
    plat::removeTree(plat::joinPath(dir, "Logs"));
    // No parameters, so the two rules of this block follow each other directly.
    ASSERT_TRUE(LogEvent(dir, *sys->FindEvent(2), {}));
    ASSERT_TRUE(LogEvent(dir, *start, {{"file", "/m/a b.mp3", ptString}, {"n", "3", ptInt}}));
    // The heading uses the event's name, not its description: event 2 logs "Exit", not "Leaving".
    // The second call appends, parameters read "name = value" without quotes, and lines end in CR
    // LF.
    EXPECT_EQ(plat::readFile(plat::joinPath(dir, "Logs/Events.log")).value_or(""),
              "Event: Exit\r\n------------------\r\n------------------\r\n"
              "Event: Start\r\n------------------\r\nfile = /m/a b.mp3\r\nn = 3\r\n------------------\r\n");

    // A file that can't be parsed makes Load fail and also drops the modules read before.
    EXPECT_FALSE(list.Load(folderWith("Events.xml", "<events><module>")));
    EXPECT_TRUE(list.empty());
}

TEST(Catalogs, ModulesDefaultsAndPasswords) {
    // Made at run time, so the test checks that Load undoes what MakeStoredPassword does without
    // fixing the stored text.
    const std::string stored = MakeStoredPassword("s3cret");
    std::string dir = folderWith(
        "Catalogs.xml",
        "<catalogs>\r\n"
        "<catalog module=\"2\" name=\"Photos\" path=\"/p\"/>\r\n"
        "<catalog module=\"1\" name=\"Rock\" showdirimage=\"0\" scantype=\"4\"/>\r\n"
        "<catalog module=\"0\" name=\"Films\" flags=\"10\" protected=\"1\" password=\"" + stored + "\"/>\r\n"
        "<catalog module=\"1\" name=\"Jazz\" protected=\"2\"/>\r\n"
        "<catalog module=\"{X}\" name=\"Gen\" scantype=\"4\"/>\r\n"
        "<catalog module=\"{Y}\" name=\"Other\"/>\r\n"
        "<catalog module=\"{X}\" name=\"Gen2\"/>\r\n"
        "<catalog module=\"0\" name=\"Locked\" protected=\"1\"/>\r\n"
        "</catalogs>");
    CCatModules mods;
    ASSERT_TRUE(mods.Load(dir));
    // Eight catalogues fall into five modules: photos, music, videos, "{X}" and "{Y}".
    ASSERT_EQ(mods.size(), 5u);
    EXPECT_EQ(mods[0]->m_nModule, CCatModule::modPhotos);  // in order of first catalogue
    CCatModule* music = mods.Find(CCatModule::modMusic);
    ASSERT_EQ(music->m_arCatalogs.size(), 2u);
    // showdirimage="0" switches the image off; "Jazz" has no such attribute and gets the default,
    // on.
    EXPECT_FALSE(music->m_arCatalogs[0].m_bShowDirImage);
    EXPECT_EQ(music->m_arCatalogs[0].m_nScanType, 0);  // only general modules take it
    EXPECT_FALSE(music->m_arCatalogs[1].m_bProtected);  // "2" is not 1
    EXPECT_TRUE(music->m_arCatalogs[1].m_bShowDirImage);
    CCatModule* videos = mods.Find(CCatModule::modVideos);
    EXPECT_EQ(videos->m_arCatalogs[0].m_nFlags, 10);
    EXPECT_TRUE(videos->m_arCatalogs[0].m_bProtected);
    EXPECT_EQ(videos->m_arCatalogs[0].m_sPassword, "s3cret");
    // "Locked" has no password attribute and loads with an empty password.
    EXPECT_EQ(videos->m_arCatalogs[1].m_sPassword, "");
    CCatModule* gen = mods.Find(CCatModule::modGeneral, "{X}");
    // "Gen" and "Gen2" share a module although "{Y}" stands between them in the file.
    ASSERT_EQ(gen->m_arCatalogs.size(), 2u);
    EXPECT_EQ(gen->m_arCatalogs[0].m_nScanType, 4);
    EXPECT_EQ(mods.Find(CCatModule::modGeneral, "{Y}")->m_arCatalogs[0].m_sName, "Other");

    EXPECT_FALSE(mods.Load(plat::joinPath(dir, "missing")));
    // Unlike the system variables, a missing file empties this list.
    EXPECT_TRUE(mods.empty());
}

TEST(Passwords, ScrambleRoundTrips) {
    // The samples are an empty text, a single letter, UTF-8 with bytes above 0x7F, and a text that
    // starts with the key byte.
    for (std::string pw : {std::string(), std::string("a"), std::string("Pa\xC3\x9F w\xC3\xB6rt"),
                           std::string("\xA5 key byte itself")}) {
        // Scrambling is its own inverse, so one function serves both directions.
        EXPECT_EQ(ScrambleText(ScrambleText(pw)), pw);
        std::string out = "left over";
        // The result is returned and also replaces whatever "out" held.
        EXPECT_EQ(ScramblePassword(out, ScrambleText(pw)), pw);
        EXPECT_EQ(out, pw);
        std::string stored = MakeStoredPassword(pw);
        // Two hex digits for each byte, so "a" takes two characters and an empty password none.
        EXPECT_EQ(stored.size(), pw.size() * 2);
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
        EXPECT_EQ(ReadStoredPassword(stored), pw);  // a byte equal to the key does not cut it
    }
    EXPECT_EQ(HexToText("41a"), std::string("A\x0A"));  // a final single digit reads alone
    // "g" is no hex digit and ends the number, so the 4 before it stands alone as byte 0x04.
    EXPECT_EQ(HexToText("4g"), std::string("\x04"));
    EXPECT_EQ(ReadStoredPassword(TextToHex(ScrambleText("x"))), "x");
}

} // namespace
