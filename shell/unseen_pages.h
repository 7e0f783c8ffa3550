// Pages drawn for nobody. While turn control plays a computer player in a game with no human at
// this machine at superfast pace, nothing waits between two pictures and nobody could look at
// them: the map view leaves out its pixels and presenting leaves out the blit and the flip. Only
// pixels are left out; every record a drawing keeps besides them (the cells' places and in-view
// marks) is kept as always, so that what is drawn never changes what is played.
#pragma once

// True while the pages drawn reach nobody; set only through UnseenPages.
inline bool pages_unseen = false;
// Lets tests play the same game with every page drawn, to compare the two; the program leaves it on.
inline bool pages_gate_enabled = true;

// Closes the gate for its lifetime when `unseen` holds (and the gate is enabled); the state before
// comes back at its end.
struct UnseenPages {
    explicit UnseenPages(bool unseen) : before(pages_unseen) {
        if (unseen && pages_gate_enabled) pages_unseen = true;
    }
    ~UnseenPages() { pages_unseen = before; }
    UnseenPages(const UnseenPages&) = delete;
    UnseenPages& operator=(const UnseenPages&) = delete;
    bool before;
};
