# How busy each test program keeps the machine, in cores, for the CTest scheduling of
# ndx_test (cmake/Ndx.cmake): programs not named here mostly wait or are over at once
# (0.25). Measured from the user and system time of each test process against its run time;
# programs that drive real-time media graphs, encoders, child services or a browser are
# the busy ones. Keep it in step when a program's tests change what they run.
set(NDX_TEST_LOAD
  # Scans run live pictures and tables of virtual tuners for minutes.
  ztvtuner_dialog_tests=1 ztvtuner_table_tests=0.5
  # Live graphs, encoders and recordings on the virtual cards.
  tvctrl_card_tests=0.5 tvctrl_encoder_card_tests=1 tvctrl_card_list_tests=1
  tvctrl_record_tests=0.5 tvctrl_record_analog_tests=1 tvctrl_network_tests=1
  tvctrl_timeshift_tests=1 tvctrl_channels_tests=0.5 tvctrl_playback_tests=0.5
  tvctrl_hosting_player_tests=0.5 tvctrl_picture_tests=1 tvctrl_mixer_tests=0.5
  tvctrl_hosting_tests=0.5 tvctrl_digital_tests=0.5 tvctrl_presenter_tests=0.5
  tvctrl_build_tests=0.5 plat_media_tests=0.5 plat_media_clock_tests=0.5
  # The recording service's own processes record alongside the test.
  ztvrec_service_tests=1 ztvrec_recording_tests=0.5 ztvrec_crash_tests=0.5
  ztvrec_drawonscreen_tests=0.5
  # Bookings recorded on a clock that follows real time around each start and end: the
  # service and its tuner must keep up with it (measured alone: 43 s of processor time in
  # 89 s).
  ztvrec_ontime_tests=0.5
  # Stations played through real graphs, discs ripped and encoded.
  stationseek_tests=0.5 ketshoutcast_filter_tests=0.5 discmeta_cd_tests=0.5 frame_radio_tests=0.5
  # The music library's disc tests rip and encode through DiscMeta and play on the real player.
  shellmusiccd_tests=0.5
  webserver_schedule_tests=0.5
  # The real shell scans its tagged catalogue and opens its music views for each page step.
  webserver_music_tests=0.5
  # The shell's process tests start several shells at once (about 1-1.6 cores while they run).
  shell_process_tests=1
  # The handheld against the staged shell, its services and the web server.
  handheld_shell_tests=1
  # The handheld's pages against the staged shell and its services.
  handheld_pages_shell_tests=1
  # The frame with the real recording service and TV control, the live TV view and its
  # window painting the virtual card's pictures (measured while they ran alone: 0.5-0.9).
  frame_details_tests=0.5 frame_tv_tests=1 frame_guide_tests=0.5 shell_tvview_tests=0.5
  shell_tvviewwindow_tests=1 shell_tvview_xvfb_tests=1
  # The TV settings page applying each row to the real control (about 0.9 of a core over its
  # run), the manual popup's booking recorded by the service.
  shelltv_tvsettings_tests=1 shelltv_tvsettings_xvfb_tests=0.5 shelltv_manschedule_tests=0.5
  # Discs' tables and pictures, designs loaded whole, video files decoded.
  discmeta_tests=0.5 design_load_tests=1 ndx_video_tests=0.5
  # Full-screen renders of the default design; the TV Cards page drives the recording service,
  # the TV control and the scanner.
  designshot_default_tests=1 config_tvcards_tests=0.5
  # Two shells over the TV link, each with its own recording service and virtual tuner; DVD
  # backups and imports copying discs and large files; the movie and recorded-TV lists on
  # private X servers; the recorded-TV copies writing about 100 MiB twice.
  shell_tvlink_tests=1 movie_dvd_tests=1 shellmoviescreens_tests=0.5
  shelltv_reclist_xvfb_tests=0.5 shelltv_reclisttools_tests=0.5
  # Drawing only; the text fitting compared with the plain fitting over every kind of text.
  plat_gfx_tests=1
)
