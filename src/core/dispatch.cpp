#include "core/dispatch.hpp"

#include <exception>
#include <utility>

namespace dirudo {

void HandlerList::on(Handler handler) {
  auto added = std::make_shared<const Handler>(std::move(handler));
  auto list = list_.write();
  auto grown = *list ? std::make_shared<List>(**list) : std::make_shared<List>();
  grown->push_back(std::move(added));
  *list = std::move(grown);
}

void HandlerList::emit(const Event& event) const {
  const std::shared_ptr<const List> snapshot = *list_.read();
  if (!snapshot) return;
  for (const auto& handler : *snapshot) {
    try {
      (*handler)(event);
    } catch (const support::FatalError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A handler's own failure stays with the handler.
    }
  }
}

}  // namespace dirudo
