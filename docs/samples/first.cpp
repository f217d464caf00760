/*
 * Prints the storage id and name of each application found for plain text, then the preferred one
 * for PNG images, if any.
 */
#include <LuService/LuApplicationTrader>
#include <cstdio>

int main()
{
    for (const LuService::Ptr &app : LuApplicationTrader::queryByMimeType(QStringLiteral("text/plain")))
        std::printf("%s\t%s\n", qPrintable(app->storageId()), qPrintable(app->name()));
    if (const LuService::Ptr app = LuApplicationTrader::preferredService(QStringLiteral("image/png")))
        std::printf("image/png: %s, which runs %s\n", qPrintable(app->name()), qPrintable(app->exec()));
}
