#pragma once
// Start-up wiring of the account side, called once after the application object
// exists and the .env file has been applied:
//  - pins the service origin and its web site (TOLVAN_CORE_URL and TOLVAN_WEB_URL
//    are read now, not later);
//  - registers the device service and the usage-event tracker with the case
//    workspace (sw::set_device_service, sw::set_usage_tracker), and how each
//    account context makes its cloud sync service (sw::set_cloud_sync_factory),
//    and the processor that drafts the reply jobs a sync run pulls;
//  - stops and joins the usage-event thread when the application is about to quit,
//    and then empties the write-ahead log of every case database into its file.
//
// Errors: never throws. Origins that fail the origin check are replaced by the
// built-in ones; a failure while emptying the logs at quit is printed, not thrown.
void install_account_services();
