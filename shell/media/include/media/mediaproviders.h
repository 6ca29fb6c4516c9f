#pragma once
// The media library providers the frame's media views show: movies, music, photos and
// internet radio.
#include "media/moviedata.h"
#include "media/movieprovider.h"
#include "media/musicdata.h"
#include "media/musicprovider.h"
#include "media/photoprovider.h"
#include "media/radioprovider.h"
