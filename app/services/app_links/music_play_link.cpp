// Music play links are read and started by the music service (services/music).
#include "services/app_links/music_play_link.h"
