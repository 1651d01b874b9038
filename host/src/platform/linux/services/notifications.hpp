#pragma once
#include <memory>
#include <string>

#include "bridge.hpp"

namespace varnel {

// Shows desktop notifications at once through org.freedesktop.Notifications.
class Notifier {
 public:
  Notifier(std::string app_name, std::string desktop_entry);
  void show(const NotificationRequest& request, Reply reply);

 private:
  struct Bus;
  std::string app_name_;
  std::string desktop_entry_;
  std::shared_ptr<Bus> bus_;
};

}  // namespace varnel
