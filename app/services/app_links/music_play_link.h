#pragma once
// Music play links are read and started by the music service.

#include "services/music/library/music_play_link.h"
