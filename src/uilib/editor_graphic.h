// The graphics-mode line editor and the graphics input box built on it.
#pragma once

#include <string>

namespace uilib {

// Edits positions 1..width of text in place on the graphics screen. (x, y) is the top-left of
// the field's first character; each character cell is 8 pixels wide. Ends like the text editor
// (see the exit flags of LibState); the left button gives Enter, the right button Esc.
// With `typed_replaces`, the text is a proposal: a character typed before any other key
// replaces the whole field (a key that moves or deletes first edits the text as shown).
void EditLineGraphic(std::string& text, int x, int y, int width, int text_colour, int field_colour,
                     bool typed_replaces = false);

// Asks for a text of 20 characters in a small window with the given title; returns at once
// when Escaped is already set. The caller reads the result from text and Escaped.
void InputBox(std::string& text, const std::string& title);

}  // namespace uilib
