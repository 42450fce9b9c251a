#pragma once
// Start-up wiring of the account side, called once after the application object
// exists and the .env file has been applied:
//  - pins the service origin (TOLVAN_CORE_URL is read now, not later);
//  - registers the device service and the usage-event tracker with the case
//    workspace (sw::set_device_service, sw::set_usage_tracker);
//  - stops and joins the usage-event thread when the application is about to quit.
void install_account_services();
