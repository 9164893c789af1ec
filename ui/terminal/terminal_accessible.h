// The terminal view's accessible object, for screen readers: role terminal,
// named by the terminal's title ("Terminal" while it has none), and the ATK
// text interface over every line of the current buffer, the scrollback
// first, one line per row joined by "\n", blanks at the end of a row left
// out (the cursor's row keeps them up to the cursor). The caret is the
// cursor. The text is a copy taken once per frame, so that the offsets an
// assistive tool reads always agree with the events it was sent: output
// arrives as one text-remove and one text-insert per frame (lines dropped
// from the top of the scrollback, then the changed tail), never one per
// byte, followed by text-caret-moved when the cursor's offset changed.
// Nothing is copied (and no event sent) until an assistive tool reads the
// text, and nothing is kept while the view is out of sight: output to a
// hidden view empties its text, and the copy is taken again when the text
// is next read with the view in sight.
// Main thread only.
#pragma once

namespace ostrel {

class TerminalView;

// Makes the accessible of every TerminalView one of these; called from the
// view's constructor (the view has a GType of its own).
void installTerminalAccessible(TerminalView& view);

// The view calls this in each frame in which the model or the cursor
// changed; it does nothing while no accessible exists.
void terminalAccessibleFrame(TerminalView& view);

}  // namespace ostrel
