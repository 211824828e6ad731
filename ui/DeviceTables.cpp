/*
 * Merges the per-device catalogue databases into tables keyed by device name. A later database
 * with the same name overwrites the earlier entries, while names keeps each name once.
 */
#include "ui/DeviceTables.h"

namespace vorlan
{
DeviceTables DeviceTables::fromDatabases (const std::vector<DeviceDatabase>& databases)
{
    DeviceTables tables;

    for (const auto& database : databases)
    {
        const auto& name = database.getName();
        tables.names.addIfNotAlreadyThere (name);
        tables.driverTypesByName[name] = database.getDriverTypeList();
        tables.driverDataByName[name] = database.getDriverData();
        tables.pictureByName[name] = database.getPicture();

        const auto& digests = database.getDigests();

        // Spaces become %20 so the keys match the urls fillSelection builds; "a b.zip" is stored
        // as "a%20b.zip".
        for (const auto& address : digests.getAllKeys())
            tables.digestByUrl[address.replace (" ", "%20")] = digests[address];
    }

    return tables;
}
} // namespace vorlan
