#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tessa::platform {

// The atom named `name` on `connection`, XCB_ATOM_NONE when the server
// cannot say. With `onlyIfExists` a name no client has used yet is not
// made: a property nobody set has no atom.
inline xcb_atom_t xcbAtom(xcb_connection_t *connection, const QByteArray &name, bool onlyIfExists = false) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists ? 1 : 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace tessa::platform
