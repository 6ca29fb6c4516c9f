// The music remote's wire codes: what the shell's music-remote port serves and what the web
// server's and the handheld's clients send. A message is a link header (common/link) whose
// code is one of these; a reply's code is its request's + 500.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes of the music remote's requests and replies (a reply is its request's code + 500).
enum : int32_t {
    NMS_NOP = 2000,
    NMS_GET_ARTISTS = 2002,
    NMS_GET_ALBUMS = 2004,
    NMS_GET_ALBUM_FILES = 2006,
    NMS_GET_SELECTED = 2008,
    NMS_MUSIC_COMMAND = 2009,
    NMS_GET_DEVICES = 2016,
    NMS_SET_DEVICE = 2017,
    NMS_GET_ARTIST_IMAGE = 2018,
    NMS_GET_ALBUM_IMAGE = 2019,
    NMS_GET_PLAYLISTS = 2020,
    NMS_SET_PLAYLIST = 2021,
    NMS_GET_CATALOGS = 2022,
    NMS_SET_CATALOG = 2023,
    NMS_GET_IMAGE = 2024,
    NMS_ARTISTS = 2502,
    NMS_ALBUMS = 2504,
    NMS_ALBUM_FILES = 2506,
    NMS_SELECTED_FILES = 2508,
    NMS_MUSIC_STATUS = 2509,
    NMS_DEVICES = 2516,
    NMS_ARTIST_IMAGE = 2518,
    NMS_ALBUM_IMAGE = 2519,
    NMS_PLAYLISTS = 2520,
    NMS_CATALOGS = 2522,
    NMS_IMAGE = 2524,
    NMS_IGNORED_ANSWER = 2600,  // one int32, which a client reads and ignores
};
constexpr int32_t kMusicReplyOffset = 500;
// The header byte of a status reply that names the sub-command it answers.
constexpr size_t kMusicStatusByte = 247;

// Sub-commands of NMS_MUSIC_COMMAND.
enum : int32_t {
    NMS_MC_ADD_FILE = 1,
    NMS_MC_REMOVE_FILE = 2,
    NMS_MC_MOVE_UP = 3,
    NMS_MC_MOVE_DOWN = 4,
    NMS_MC_CLEAR = 5,
    NMS_MC_PLAY_FILE = 6,
    NMS_MC_STOP = 8,
    NMS_MC_GET_STATE = 9,
    NMS_MC_RESUME = 10,
    NMS_MC_SET_VOLUME = 11,
    NMS_MC_FORWARD = 12,
    NMS_MC_BACKWARD = 13,
    NMS_MC_GET_POSITION = 14,
    NMS_MC_SELECT_ARTIST = 15,
    NMS_MC_SELECT_ALBUM = 16,
    NMS_MC_GO_ARTISTS = 17,
    NMS_MC_GO_ALBUMS = 18,
    NMS_MC_GO_ALBUM_FILES = 19,
    NMS_MC_GO_SELECTED = 20,
    NMS_MC_NEXT_TRACK = 21,
    NMS_MC_PREV_TRACK = 22,
    NMS_MC_SELECT_ALL = 23,
    NMS_MC_NEXT_ALBUM = 24,
    NMS_MC_PREV_ALBUM = 25,
    NMS_MC_NEXT_ARTIST = 26,
    NMS_MC_PREV_ARTIST = 27,
    NMS_MC_VOLUME_UP = 28,
    NMS_MC_VOLUME_DOWN = 29,
    NMS_MC_GET_VOLUME = 30,
    NMS_MC_GET_SHUFFLE = 31,
    NMS_MC_SET_SHUFFLE = 32,
    NMS_MC_GET_REPEAT = 33,
    NMS_MC_SET_REPEAT = 34,
};
