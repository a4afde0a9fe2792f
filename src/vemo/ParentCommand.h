#pragma once

#include <QString>

// vemo --parent DOMAIN PARENT: the server DOMAIN is reached through the
// server PARENT (a site's router or jump host); an empty PARENT: through
// none. In the current folder's servers file, without a display; a file
// locked by another program is waited for a while. Exit status 0 when set,
// 1 when refused (an unknown domain, a chain that would loop, a lock that
// stayed).
int runParent(const QString& domain, const QString& parent);
