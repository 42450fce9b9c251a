#pragma once
// Start-up wiring of the account side, called once after the application object
// exists and the .env file has been applied:
//  - pins the service origin and its web site (TOLVAN_CORE_URL and TOLVAN_WEB_URL
//    are read now, not later);
//  - registers the device service and the usage-event tracker with the case
//    workspace (sw::set_device_service, sw::set_usage_tracker), and how each
//    account context makes its cloud sync service (sw::set_cloud_sync_factory);
//  - stops and joins the usage-event thread when the application is about to quit,
//    and then empties the write-ahead log of every case database into its file.
void install_account_services();
