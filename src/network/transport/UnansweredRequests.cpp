/*
 * Keeps one entry per slot, linked on two doubly linked lists: one of all held requests in the
 * order they were added, and one per address. Adding, removing and finding the oldest therefore
 * walk nothing. Each address with requests also has one tuple in an ordered set, keyed by its
 * count and its first request's time. Add and remove take that tuple out before changing the
 * address and put it back after, because a set element's key cannot change in place. The front of
 * the set is the most crowded address.
 */
#include "network/transport/UnansweredRequests.h"

namespace qalder {

UnansweredRequests::UnansweredRequests(size_t slots) : entries_(slots) {}

// Larger counts come first. Equal counts are ordered by the earlier oldest request, then by host,
// so no two addresses compare equal. For example, A with 3 requests from t=5 and B with 3 from
// t=2: B comes first.
bool UnansweredRequests::MostFirst::operator()(const Crowd& a, const Crowd& b) const
{
    if (std::get<0>(a) != std::get<0>(b))
        return std::get<0>(a) > std::get<0>(b);
    return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
}

// This reads the address's first entry, so it may only be called while the address holds a
// request; with none, first is NoSlot.
UnansweredRequests::Crowd UnansweredRequests::crowdOf(uint32_t host, const Address& address) const
{
    return {address.count, entries_[address.first].request.since, host};
}

void UnansweredRequests::add(uint32_t slot, const Request& request)
{
    Entry& entry = entries_[slot];
    // Appending last on both lists keeps them oldest first only while requests are added in the
    // order they came.
    entry = Entry{request, true, last_, NoSlot, NoSlot, NoSlot};
    if (last_ != NoSlot)
        entries_[last_].next = slot;
    else
        first_ = slot;
    last_ = slot;
    ++size_;

    Address& address = addresses_[request.host];
    // A new address has no tuple yet, and crowdOf would index NoSlot.
    if (address.count != 0)
        crowds_.erase(crowdOf(request.host, address));
    entry.previousOfAddress = address.last;
    if (address.last != NoSlot)
        entries_[address.last].nextOfAddress = slot;
    else
        address.first = slot;
    address.last = slot;
    ++address.count;
    crowds_.insert(crowdOf(request.host, address));
}

void UnansweredRequests::remove(uint32_t slot)
{
    if (slot >= entries_.size() || !entries_[slot].held)
        return;
    Entry& entry = entries_[slot];
    (entry.previous != NoSlot ? entries_[entry.previous].next : first_) = entry.next;
    (entry.next != NoSlot ? entries_[entry.next].previous : last_) = entry.previous;
    --size_;

    const uint32_t host = entry.request.host;
    const auto found = addresses_.find(host);
    Address& address = found->second;
    // The tuple is erased before unlinking, while the count and first still match it. Once the
    // first request is gone the lookup would miss.
    crowds_.erase(crowdOf(host, address));
    (entry.previousOfAddress != NoSlot ? entries_[entry.previousOfAddress].nextOfAddress
                                       : address.first) = entry.nextOfAddress;
    (entry.nextOfAddress != NoSlot ? entries_[entry.nextOfAddress].previousOfAddress
                                   : address.last) = entry.previousOfAddress;
    // This clears held, so a second remove of the slot does nothing.
    entry = Entry{};
    if (--address.count == 0)
        addresses_.erase(found);
    else
        crowds_.insert(crowdOf(host, address));
}

const UnansweredRequests::Request* UnansweredRequests::find(uint32_t slot) const
{
    return slot < entries_.size() && entries_[slot].held ? &entries_[slot].request : nullptr;
}

size_t UnansweredRequests::countOf(uint32_t host) const
{
    const auto found = addresses_.find(host);
    return found != addresses_.end() ? found->second.count : 0;
}

std::optional<uint32_t> UnansweredRequests::slotOf(uint32_t host, uint16_t port, uint32_t connectId) const
{
    const auto found = addresses_.find(host);
    if (found == addresses_.end())
        return std::nullopt;
    // Walks only this address's requests, oldest first.
    for (uint32_t slot = found->second.first; slot != NoSlot; slot = entries_[slot].nextOfAddress) {
        const Request& request = entries_[slot].request;
        if (request.port == port && request.connectId == connectId)
            return slot;
    }
    return std::nullopt;
}

std::optional<uint32_t> UnansweredRequests::oldest() const
{
    return first_ != NoSlot ? std::optional<uint32_t>(first_) : std::nullopt;
}

std::optional<uint32_t> UnansweredRequests::oldestOf(uint32_t host) const
{
    const auto found = addresses_.find(host);
    return found != addresses_.end() ? std::optional<uint32_t>(found->second.first) : std::nullopt;
}

std::optional<uint32_t> UnansweredRequests::oldestOfMostCrowded(size_t& crowd) const
{
    crowd = 0;
    if (crowds_.empty())
        return std::nullopt;
    const Crowd& most = *crowds_.begin();
    crowd = std::get<0>(most);
    // at cannot miss, since every tuple in the set belongs to an address that still has requests.
    return addresses_.at(std::get<2>(most)).first;
}

} // namespace qalder
