// Keyboard and mouse.
#pragma once

// Takes at most one pending event and applies it to the settings; never waits.
void processEvent();
