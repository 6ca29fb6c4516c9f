// The TV Cards page and the tuner settings sheet against the real recording service and the
// TV control it lends, on a virtual analogue card, a virtual encoder card and a virtual
// DVB-T tuner: the rows, the choices made in them and what Apply stores for the shell and
// the scanner, the client tuners, the sheet's pages on the running control and the scanner
// started for a device.
#include "tvcards_fixture.h"

TEST_F(TVCards, RowsChoicesAndWhatApplyStores) {
    CTVSettings& p = Open();
    ASSERT_TRUE(p.List());
    EXPECT_TRUE(p.Recorder());  // the service was started for the page
    // No network source: no client tuners.
    EXPECT_FALSE(p.control(CTVSettings::IDC_ADD_CLIENT)->style() & WS_VISIBLE);
    ASSERT_EQ(L().getItemCount(), 3);
    // No stored definitions: the first device alone is in use, first for recordings and current.
    EXPECT_EQ(Row(0), (std::vector<std::string>{"Test Card", "Analog", "Test Card", "1", "1"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"Test PVR", "Analog", "Test PVR", "0", "None"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"Test DVB-T_DVBT", "DVB-T (BDA)", "Test DVB-T_DVBT", "0", "None"}));
    EXPECT_EQ(L().GetSelectedItem(), 0);

    // A device not in use keeps its values: no editor opens in any column.
    EXPECT_FALSE(Edit(1, CCapDef2::colFriendly));
    EXPECT_FALSE(Edit(1, CCapDef2::colPriority));

    Tick(1);
    Tick(2);
    EXPECT_TRUE(p.Devices().GetAt(1)->m_bInUse && p.Devices().GetAt(2)->m_bInUse);
    Choose(1, 2);  // "2"
    EXPECT_EQ(L().getItemText(1, CCapDef2::colPriority), "2");
    Choose(2, 2);  // "2" again: the other device gives it up
    EXPECT_EQ(L().getItemText(2, CCapDef2::colPriority), "2");
    EXPECT_EQ(L().getItemText(1, CCapDef2::colPriority), "None");
    EXPECT_EQ(p.Devices().GetAt(1)->m_nRecPriority, -1);
    Choose(1, 3);  // "3"
    Type(1, "  Den  ");
    EXPECT_EQ(L().getItemText(1, CCapDef2::colFriendly), "Den");
    Type(2, "   ");  // emptied: the device name comes back
    EXPECT_EQ(L().getItemText(2, CCapDef2::colFriendly), "Test DVB-T_DVBT");
    EXPECT_EQ(p.Devices().GetAt(2)->m_sDisplayName, "Test DVB-T_DVBT");

    // Unticking the current device makes the first other one in use current; unticking the
    // only device with a priority gives the first other row priority 1.
    MakeCurrent(1);
    EXPECT_EQ(p.m_nViewCapIndex, 1);
    Tick(0);
    EXPECT_EQ(L().getItemText(0, CCapDef2::colPriority), "None");
    Tick(1);
    EXPECT_EQ(p.m_nViewCapIndex, 2);
    EXPECT_EQ(L().getItemText(2, CCapDef2::colCurrent), "1");
    Tick(2);
    EXPECT_EQ(L().getItemText(0, CCapDef2::colPriority), "1");
    EXPECT_EQ(p.Devices().GetAt(0)->m_nRecPriority, 0);
    Tick(1);
    Tick(2);
    Choose(1, 1);  // "1"
    Choose(2, 3);  // "3"

    // Apply: priorities 1 and 3 of the two devices in use become 1 and 2 (stored 0 and
    // 1); the first, not in use, has none.
    p.OnApply();
    EXPECT_EQ(StoredDefs(), (std::vector<CCaptureDef>{{"Test Card", "Test Card", false, -1},
                                                      {"Test PVR", "Den", true, 0},
                                                      {"Test DVB-T_DVBT", "Test DVB-T_DVBT", true, 1}}));
    EXPECT_EQ(appProfile().getInt("Settings", "ViewCapIndex", -1), 2);
    // The shell's readers get the same devices, in the same order and with the same choices.
    CCaptureDeviceList cursor;
    ASSERT_TRUE(cursor.ReadCursor());
    ASSERT_EQ(cursor.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        CCaptureDevice expected = *p.Devices().GetAt(i);
        expected.m_sDevicePath.clear();
        EXPECT_EQ(*cursor.GetAt(i), expected) << i;
    }
    CCaptureDeviceList shell;
    shell.Enumerate();
    ASSERT_TRUE(shell.LoadCaptureDefs());
    EXPECT_EQ(shell.GetAt(1)->m_sDisplayName, "Den");
    EXPECT_FALSE(shell.GetAt(0)->m_bInUse);
    EXPECT_EQ(shell.GetAt(2)->m_nRecPriority, 1);

    // The list does not sort: a row stays its device's.
    L().OnColumnClick(CCapDef2::colFriendly);
    EXPECT_EQ(Row(0)[0], "Test Card");

    // A revisit shows what is stored, once.
    p.ReloadDefinitions();
    ASSERT_EQ(L().getItemCount(), 3);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"Test PVR", "Analog", "Den", "0", "1"}));
    EXPECT_EQ(Row(2)[CCapDef2::colCurrent], "1");
    EXPECT_EQ(L().GetSelectedItem(), 2);
    // A stored viewing device that is not in use: the first one in use is taken and selected.
    appProfile().writeInt("Settings", "ViewCapIndex", 0);
    p.ReloadDefinitions();
    EXPECT_EQ(p.m_nViewCapIndex, 1);
    EXPECT_EQ(L().GetSelectedItem(), 1);
    EXPECT_TRUE(answers.texts.empty());
}

TEST_F(TVCards, ClientTunersAreNumberedStoredAndReadOnce) {
    NamedFilter source("Moonlight NetSource (2)", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B21}");
    CTVSettings& p = Open();
    ASSERT_TRUE(p.control(CTVSettings::IDC_ADD_CLIENT)->style() & WS_VISIBLE);
    p.OnAddClient();
    p.OnAddClient();
    ASSERT_EQ(L().getItemCount(), 5);
    EXPECT_EQ(Row(3), (std::vector<std::string>{"Client 1", "Client", "Client 1", "No", "None"}));
    EXPECT_EQ(Row(4)[0], "Client 2");
    EXPECT_EQ(L().GetSelectedItem(), 4);
    // A client tuner has no recording priority to choose.
    EXPECT_FALSE(Edit(4, CCapDef2::colPriority));
    Tick(3);  // unticked: the first client goes, the second moves up
    ASSERT_EQ(L().getItemCount(), 4);
    EXPECT_EQ(Row(3)[0], "Client 2");
    EXPECT_EQ(L().GetSelectedItem(), 3);
    p.OnAddClient();  // one client left: the new one is number 2 again
    EXPECT_EQ(Row(4)[0], "Client 2");
    p.OnApply();
    const std::vector<CCaptureDef> defs = StoredDefs();
    ASSERT_EQ(defs.size(), 5u);
    EXPECT_EQ(defs[3].m_sDeviceName, "Client 2");
    EXPECT_EQ(defs[4].m_sDeviceName, "Client 2");

    // A client tuner's sheet: the Client page in place of the channel, server and
    // properties pages; applying it makes the tuner a client and stores what was typed.
    L().SelectItem(4, true);
    std::vector<TunerPage> kinds;
    OnSheet("Client 2 Settings", [&](CSettingsSet& s) {
        kinds = s.PageKinds();
        auto* client = s.Page(TunerPage::Client);
        ASSERT_TRUE(client);
        s.SetActivePage(PageIndex(s, TunerPage::Client));
        EXPECT_FALSE(s.Page(TunerPage::Properties));
        EXPECT_EQ(client->controlAs<ComboBox>(CSetClient::IDC_AUDIO_FREQ)->getCurSel(), 2);
        EXPECT_EQ(client->getDlgItemText(CSetClient::IDC_PORT), "10201");
        client->setDlgItemText(CSetClient::IDC_SERVER_NAME, "tv-server");
        client->setDlgItemText(CSetClient::IDC_PORT, "abc");
        client->controlAs<ComboBox>(CSetClient::IDC_AUDIO_FREQ)->setCurSel(1);
        s.pressButton(IDOK);
    });
    answers.texts.clear();
    p.OnConfigure();
    EXPECT_TRUE(answers.texts.empty()) << answers.texts.front();
    EXPECT_EQ(kinds, TunerPageSet(8, false));
    {
        CTunerSettings s;
        ASSERT_TRUE(s.Load(TunerSettingsPath("Client 2")));
        EXPECT_TRUE(s.m_bStartInClientMode);
        EXPECT_EQ(s.m_sServerIPName, "tv-server");
        EXPECT_EQ(s.m_nServerUDPPort, 0);  // not a number
        EXPECT_EQ(s.m_nClientAudioFreq, 1);
    }

    // Stored clients are listed once, on opening and on every revisit.
    p.ReloadDefinitions();
    EXPECT_EQ(L().getItemCount(), 5);
    p.ReloadDefinitions();
    EXPECT_EQ(p.Devices().GetCount(), 5);
    Close();
    CTVSettings& again = Open();
    EXPECT_EQ(again.List()->getItemCount(), 5);

    // Twenty devices fill the list: no more clients.
    for (int i = 0; i < 30; ++i) again.OnAddClient();
    EXPECT_EQ(again.Devices().GetCount(), kMaxCaptureDevices);
    EXPECT_FALSE(again.control(CTVSettings::IDC_ADD_CLIENT)->isEnabled());
}

TEST_F(TVCards, SheetOnTheBorrowedControl) {
    // The page sets, as the sheet builds them.
    using P = TunerPage;
    EXPECT_EQ(TunerPageSet(8, true), (std::vector<P>{P::Video, P::Audio, P::Recording, P::Timeshifting, P::Client}));
    EXPECT_EQ(TunerPageSet(0, false),
              (std::vector<P>{P::Channels, P::Video, P::Audio, P::Recording, P::Timeshifting, P::Properties}));
    EXPECT_EQ(TunerPageSet(0, true), (std::vector<P>{P::Channels, P::Video, P::Audio, P::Recording, P::Timeshifting,
                                                     P::Server, P::Properties}));

    const std::string settings = TunerSettingsPath("Test Card");
    CTVSettings& p = Open();
    p.OnApply();  // the control reads the stored device list
    L().SelectItem(0, true);

    // OK: the first page applies, the record is saved whole; the items are the graph's.
    std::vector<std::string> items;
    bool hadControl = false, hadSnapshot = false;
    OnSheet("Test Card Settings", [&](CSettingsSet& s) {
        hadControl = p.TV() != nullptr;
        hadSnapshot = p.Settings() && p.Settings()->GetStateSnapshot();
        EXPECT_FALSE(s.Page(TunerPage::Server));
        EXPECT_FALSE(s.control(ID_APPLY_NOW)->style() & WS_VISIBLE);
        s.SetActivePage(PageIndex(s, TunerPage::Properties));
        auto* props = s.Page(TunerPage::Properties);
        ASSERT_TRUE(props);
        auto* list = props->controlAs<ListBox>(CSetProps::IDC_SHEETS);
        for (int i = 0; i < list->getCount(); ++i) items.push_back(list->getText(i));
        EXPECT_EQ(list->getCurSel(), 0);
        // The capture pin's page: the format keys are written first and the file is saved.
        list->setCurSel(list->findStringExact(-1, "Capture Pin"));
        static_cast<CSetProps*>(props)->OnRun();
        s.pressButton(IDOK);
    });
    p.OnConfigure();
    EXPECT_TRUE(hadControl);
    EXPECT_TRUE(hadSnapshot);
    EXPECT_FALSE(p.TV());  // given back
    EXPECT_TRUE(answers.texts.empty()) << answers.texts.front();
        // Sorted by name; the virtual card has one crossbar for sound and picture.
    EXPECT_EQ(items, (std::vector<std::string>{"Audio Decoder", "Audio Out", "Capture", "Capture Pin", "Crossbar",
                                               "Preview Pin", "TV Audio", "TV Tuner", "Video Decoder", "Video Out"}));
    xml::Document doc;
    ASSERT_TRUE(doc.load(settings));
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "CaptureWidth", -1), 320);
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "CaptureHeight", -1), 240);
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "PreviewWidth", -1), 320);
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "StartInClientMode", -1), 0);
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "UseVMR", -1), 1);

    // With a network renderer the Server page shows; the graph has none, so "Run as server:"
    // is off and cannot be changed, and applying stores 0. Cancel writes nothing.
    NamedFilter render("Moonlight NetRender", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B22}");
    WriteXmlInt(doc, "TV", "StartInServerMode", 1);
    WriteXmlInt(doc, "TV", "NETRate", 777);
    std::string bytes;
    ASSERT_TRUE(doc.saveToString(bytes));
    ASSERT_TRUE(writeFileAtomic(settings, bytes));
    std::vector<TunerPage> kinds;
    OnSheet("Test Card Settings", [&](CSettingsSet& s) {
        kinds = s.PageKinds();
        auto* server = s.Page(TunerPage::Server);
        ASSERT_TRUE(server);
        s.SetActivePage(PageIndex(s, TunerPage::Server));
        EXPECT_EQ(server->isDlgButtonChecked(CSetClientServer::IDC_SERVER), BST_UNCHECKED);
        EXPECT_FALSE(server->control(CSetClientServer::IDC_SERVER)->isEnabled());
        EXPECT_FALSE(server->control(CSetClientServer::IDC_RATE)->isEnabled());
        EXPECT_EQ(server->getDlgItemText(CSetClientServer::IDC_RATE), "777");
        s.pressButton(IDCANCEL);
    });
    p.OnConfigure();
    EXPECT_EQ(kinds.size(), 7u);
    EXPECT_EQ(*readFile(settings), bytes);
    OnSheet("Test Card Settings", [&](CSettingsSet& s) {
        s.SetActivePage(PageIndex(s, TunerPage::Server));  // the Server page applies once it was shown
        s.pressButton(IDOK);
    });
    p.OnConfigure();
    ASSERT_TRUE(doc.load(settings));
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "StartInServerMode", -1), 0);
    EXPECT_EQ(ReadXmlInt(&doc, "TV", "NETRate", -1), 777);

    // An error notification of the held control shows its last error.
    ASSERT_TRUE(p.OpenDevice());
    // The control knows the devices the page stored, in the page's order.
    int32_t count = 0;
    invokeHelper(p.TV(), 6, InvokeKind::PropertyGet, &count);
    ASSERT_EQ(count, 3);
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        invokeHelper<Variant>(p.TV(), 7, InvokeKind::Method, nullptr, i, &name);
        const CCaptureDevice& d = *p.Devices().GetAt(i);  // the control names a tuner by its filter
        EXPECT_EQ(name, d.m_sTunerName.empty() ? d.m_sFriendlyName : d.m_sTunerName) << i;
    }
    std::string last;
    invokeHelper(p.TV(), 93, InvokeKind::PropertyGet, &last);
    p.send(CTVSettings::WM_NDX_TV_NOTIFY, 98, 0);
    EXPECT_TRUE(answers.texts.empty());
    p.send(CTVSettings::WM_NDX_TV_NOTIFY, CTVSettings::kTVNotifyError, 0);
    EXPECT_EQ(answers.texts, (std::vector<std::string>{last}));
    p.CloseDevice();
}

TEST(TVCardsApply, PrioritiesAreRenumberedInTheirOrderWhateverTheirValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, int32_t>> before;  // in use, priority
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {"gaps close", {{true, 1}, {true, 3}, {true, 4}}, {0, 1, 2}},
        {"not in use loses its place", {{false, 0}, {true, 2}, {true, -1}}, {-1, 0, -1}},
        {"ties keep list order", {{true, 2}, {true, 2}, {true, 0}}, {1, 2, 0}},
        {"values past 39 are numbered too", {{true, 50}, {true, 3}, {true, 45}}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        CCaptureDeviceList l;
        for (auto [inUse, prio] : c.before) {
            auto d = std::make_unique<CCaptureDevice>();
            d->m_bInUse = inUse;
            d->m_nRecPriority = prio;
            l.Add(std::move(d));
        }
        CTVSettings::RenumberPriorities(l);
        std::vector<int32_t> got;
        for (int i = 0; i < l.GetCount(); ++i) got.push_back(l.GetAt(i)->m_nRecPriority);
        EXPECT_EQ(got, c.after) << c.name;
    }
}

TEST_F(TVCards, RecordingDeviceAndTuneChannels) {
    CTVSettings& p = Open();
    p.OnApply();  // the scanner finds its device in the stored list
    L().SelectItem(0, true);

    // Another program records on the first tuner with the control the service lends.
    DispatchRef tv;
    int16_t r = 0;
    ASSERT_EQ(invokeHelper(p.Recorder(), 7, InvokeKind::Method, &r, int32_t(0), &tv), S_OK);
    ASSERT_TRUE(tv);
    CTunerSettings recorderSettings;
    recorderSettings.Load(TunerSettingsPath("Test Card"));
    auto doc = makeObject<xml::DomDocumentServer>(recorderSettings.GetDocument());
    ASSERT_EQ(invokeHelper<Variant>(tv.get(), 1, InvokeKind::Method, nullptr, int32_t(host->handle()), VariantBool(false),
                                    int32_t(0), doc.get()),
              S_OK);
    const std::string file = joinPath(dataFolder(), "rec.mpg");
    ASSERT_EQ(invokeHelper<Variant>(tv.get(), 15, InvokeKind::Method, nullptr, file), S_OK);
    int32_t state = 0;
    invokeHelper(tv.get(), 16, InvokeKind::PropertyGet, &state);
    ASSERT_EQ(state, 4);

    // No: the recording goes on and the page holds no control.
    answers.queue = {IDNO};
    EXPECT_FALSE(p.OpenDevice());
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], CTVSettings::kRecordingQuestion);
    EXPECT_FALSE(p.TV());
    state = 0;
    invokeHelper(tv.get(), 16, InvokeKind::PropertyGet, &state);
    EXPECT_EQ(state, 4);
    invokeHelper<Variant>(tv.get(), 17, InvokeKind::Method, nullptr);  // stop
    tv = nullptr;
    invokeHelper(p.Recorder(), 8, InvokeKind::Method, &r, int32_t(0));

    // Tune Channels: the scanner runs for the open device (the user closes it), then the
    // device is opened again with the record read anew.
    answers.texts.clear();
    ASSERT_TRUE(p.OpenDevice());
    {
        xml::Document doc;
        ASSERT_TRUE(doc.load(TunerSettingsPath("Test Card")) || true);
        WriteXmlString(doc, "TV", "ProbeKey", "from the file");
        std::string bytes;
        ASSERT_TRUE(doc.saveToString(bytes));
        ASSERT_TRUE(writeFileAtomic(TunerSettingsPath("Test Card"), bytes));
    }
    bool sawScanner = false, pageDisabled = false;
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, step] {
        WindowHandle h = findWindow("", "Tune Channels");
        if (!h) {
            Later(*step);
            return;
        }
        sawScanner = true;
        pageDisabled = !p.isEnabled();
        postMessage(h, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        *step = nullptr;
    };
    postMainTask(*step);
    p.OnTuneChannels();
    EXPECT_TRUE(sawScanner);
    EXPECT_TRUE(pageDisabled);
    EXPECT_TRUE(p.isEnabled());
    EXPECT_TRUE(p.TV());
    ASSERT_TRUE(p.Settings());
    EXPECT_EQ(p.Settings()->ReadString("TV", "ProbeKey", ""), "from the file");
    EXPECT_TRUE(answers.texts.empty()) << answers.texts.front();
    p.CloseDevice();
}

TEST_F(TVCards, SheetWithoutAService) {
    // No recording service to be had: the sheet opens without a control; the server choice
    // shows what is stored and can be changed, the capture graph's pages cannot be asked for.
    ASSERT_NO_FATAL_FAILURE(Register(false));
    CTunerSettings stored;
    stored.Load(TunerSettingsPath("Test Card"));
    stored.m_bStartInServerMode = true;
    stored.m_nNETRate = 777;
    stored.m_sNETUDPGrp = "239.1.2.3";
    makeFolders(TunerFolder("Test Card"));
    ASSERT_TRUE(stored.Save(TunerSettingsPath("Test Card")));
    NamedFilter render("Elecard NWRenderer", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B23}");
    CTVSettings& p = Open();
    EXPECT_FALSE(p.Recorder());
    L().SelectItem(0, true);
    OnSheet("Test Card Settings", [&](CSettingsSet& s) {
        EXPECT_FALSE(p.TV());
        auto* server = s.Page(TunerPage::Server);
        ASSERT_TRUE(server);
        s.SetActivePage(PageIndex(s, TunerPage::Server));
        EXPECT_EQ(server->isDlgButtonChecked(CSetClientServer::IDC_SERVER), BST_CHECKED);
        EXPECT_TRUE(server->control(CSetClientServer::IDC_SERVER)->isEnabled());
        EXPECT_TRUE(server->control(CSetClientServer::IDC_RATE)->isEnabled());
        server->checkDlgButton(CSetClientServer::IDC_SERVER, BST_UNCHECKED);
        server->send(WM_COMMAND, makeWParam(CSetClientServer::IDC_SERVER, BN_CLICKED), 0);
        EXPECT_FALSE(server->control(CSetClientServer::IDC_RATE)->isEnabled());
        server->setDlgItemText(CSetClientServer::IDC_RATE, "5");
        s.SetActivePage(PageIndex(s, TunerPage::Properties));
        auto* props = s.Page(TunerPage::Properties);
        EXPECT_FALSE(props->control(CSetProps::IDC_SHEETS)->isEnabled());
        EXPECT_FALSE(props->control(CSetProps::IDC_RUN)->isEnabled());
        s.pressButton(IDOK);
    });
    p.OnConfigure();
    EXPECT_EQ(answers.texts, (std::vector<std::string>{CTVSettings::kCannotCreate}));
    CTunerSettings saved;
    ASSERT_TRUE(saved.Load(TunerSettingsPath("Test Card")));
    EXPECT_FALSE(saved.m_bStartInServerMode);
    EXPECT_EQ(saved.m_nNETRate, 777);  // unchecked: the network values stay as stored
    EXPECT_EQ(saved.m_sNETUDPGrp, "239.1.2.3");
    Close();
    ASSERT_NO_FATAL_FAILURE(Register(true));
}

TEST(TVCardsSheet, FilterPropertyPagesOnlyForAFilterThatHasThem) {
    NamedFilter plain("Plain Test Filter", "{5B7A43C1-1D3E-4F2A-9C5B-7E8D9F0A1B24}");
    EXPECT_EQ(ShowFilterPropertyPages(kNoWindow, "No Such Filter", Guid{}), 0);
    EXPECT_EQ(ShowFilterPropertyPages(kNoWindow, "Plain Test", Guid{}), 0);
}

TEST_F(TVCards, FilterPropertyPagesOfACaptureDevice) {
    bool shown = false;
    auto step = std::make_shared<std::function<void()>>();
    *step = [&, step] {
        auto* frame = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", "Decoder")));
        if (!frame) {
            Later(*step);
            return;
        }
        shown = true;
        frame->EndDialog(IDCANCEL);
        *step = nullptr;
    };
    Later(*step);
    EXPECT_EQ(ShowFilterPropertyPages(host->handle(), "test card", CLSID_VideoInputDeviceCategory), 1);
    EXPECT_TRUE(shown);
}
