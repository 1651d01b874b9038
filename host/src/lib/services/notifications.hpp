#pragma once
#include <string>

#include "bridge.hpp"

namespace varnel {

// Shows desktop notifications at once through org.freedesktop.Notifications.
class Notifier {
 public:
  Notifier(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}
  void show(const NotificationRequest& request, Reply reply);

 private:
  std::string app_name_;
  std::string desktop_entry_;
};

}  // namespace varnel
