#pragma once

#include <QHash>

// A server's parent: the server it is reached through (a site's router or
// jump host). parents maps a server's row to its parent's.
namespace Parents
{

// Whether giving child this parent would make a chain that comes back to
// child (the parent itself included).
bool wouldLoop(const QHash<qint64, qint64>& parents, qint64 child, qint64 parent);

} // namespace Parents
