// The Network category: interfaces and ports, dynamic DNS, the servers the
// unit talks to (upgrade, mail, FTP, notification services) and the network
// functions it offers.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "VxFoundation/VxString.h"
#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/SharedRecords.h"

namespace Orvo {

// The Network category holds 21 public sub-item records, numbered 1 to 21 by the comments on the
// members at the end. Each record lists its stored members in a static fields template, where V is
// called once per item with the item number and the member. S is a template parameter, so the same
// list can be walked over a const record or a mutable one.
class NetworkConfig : public DividedConfig {
 public:
  class Common : public ConfigRecord<Common> {
   public:
    ~Common() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // The loop numbers the array from 1: items[0] is item 1 and items[6] is item 7, so item 8
      // follows right after with no gap.
      for (std::uint8_t i = 0; i < 7; ++i) v(static_cast<std::uint8_t>(i + 1), s.items[i]);
      v(8, s.item8);
      v(9, s.item9);
    }
    // The empty braces value-initialize the array, so all seven items start at 0.
    std::uint32_t items[7] = {};  // items 1 to 7
    float item8 = 0;
    std::uint32_t item9 = 0;
  };

  // One network interface of the unit.
  class NetworkInterface : public ConfigRecord<NetworkInterface> {
   public:
    ~NetworkInterface() override;
    // Every member here is a plain value or a list, with no nested record, so the interface is
    // listed flat as items 1 to 14.
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.dhcp);
      v(2, s.address);
      v(3, s.gateway);
      v(4, s.mask);
      v(5, s.item5);
      v(6, s.item6);
      // A list with any count, including none.
      v(7, s.dnsServers);
      v(8, s.item8);
      v(9, s.automaticDns);
      v(10, s.name);
      v(11, s.item11);
      v(12, s.item12);
      v(13, s.item13);
      v(14, s.item14);
    }
    std::uint32_t dhcp = 0;  // 1 when the address comes from DHCP
    VxString address;
    VxString gateway;
    VxString mask;
    VxString item5;
    VxString item6;
    std::vector<VxString> dnsServers;
    bool item8 = false;
    bool automaticDns = false;  // no DNS server is configured
    VxString name;
    bool item11 = false;
    VxString item12;  // the address a service listens on
    std::uint16_t item13 = 0;
    std::uint8_t item14 = 0;
  };

  // The interfaces and the port map (service port numbers by key).
  class Lan : public ConfigRecord<Lan> {
   public:
    ~Lan() override;
    // Item 1 the interfaces; items 2 and 3 the map's keys and ports.
    void saveToArchive(VxArchive& archive) const override;
    // The map is replaced only when the keys (item 2) and ports (item 3) are
    // both stored with the same count.
    void loadFromArchive(VxArchive& archive) override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // Only the interfaces go through fields. The port map has no single item of its own, so the
      // two overrides above write and read it separately.
      v(1, s.interfaces);
    }
    std::vector<NetworkInterface> interfaces;
    // A std::map, so each key appears once and keys are kept in ascending order; adding a key
    // twice leaves one port for it.
    std::map<std::uint32_t, std::uint32_t> portMap;
  };

  // Dial-up; it stores nothing.
  class Modem : public ConfigRecord<Modem> {
   public:
    ~Modem() override;
    template <class S, class V>
    static void fields(S&, V&) {}
  };

  // Registration with a dynamic-DNS server for recorders.
  class Dvrns : public ConfigRecord<Dvrns> {
   public:
    ~Dvrns() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.port);
      v(4, s.item4);
      v(5, s.host);
      v(6, s.item6);
    }
    bool item1 = false;
    bool item2 = false;
    std::uint32_t port = 0;
    std::uint32_t item4 = 0;
    VxString host;
    VxString item6;
  };

  class Webvane : public ConfigRecord<Webvane> {
   public:
    ~Webvane() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
    }
    bool item1 = false;
    std::uint32_t item2 = 0;
    bool item3 = false;
  };

  class CallbackServer : public ConfigRecord<CallbackServer> {
   public:
    ~CallbackServer() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      // The list visits item 4 (the ports) before item 3, so a V that acts in call order meets the
      // ports first. Each member still goes with its own number.
      v(2, s.addresses);
      v(4, s.ports);
      v(3, s.item3);
      v(5, s.item5);
    }
    bool item1 = false;
    std::vector<VxString> addresses;
    std::vector<std::uint16_t> ports;
    std::uint32_t item3 = 0;
    std::uint16_t item5 = 30;
  };

  class Ddns : public ConfigRecord<Ddns> {
   public:
    ~Ddns() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    bool item1 = false;
    VxString item2;
    VxString item3;
    VxString item4;
    bool item5 = false;
  };

  class Dashboard : public ConfigRecord<Dashboard> {
   public:
    ~Dashboard() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
    }
    std::uint32_t item1 = 0;
    VxString item2;
    VxString item3;
    bool item4 = false;
  };

  class Rtsp : public ConfigRecord<Rtsp> {
   public:
    ~Rtsp() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
    }
    bool item1 = false;
    std::uint32_t item2 = 0;
    std::uint32_t item3 = 0;
    std::uint32_t item4 = 0;
    bool item5 = false;
    bool item6 = false;
  };

  class IpAddressGroup : public ConfigRecord<IpAddressGroup> {
   public:
    ~IpAddressGroup() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
    }
    // The three lists are separate members with their own lengths; nothing in this record ties
    // their counts together.
    std::vector<std::uint8_t> item1;
    std::vector<VxString> item2;
    std::vector<VxString> item3;
  };

  class IpFiltering : public ConfigRecord<IpFiltering> {
   public:
    ~IpFiltering() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      // group5 and group6 are both IpAddressGroup records, each with its own items 1 to 3 inside
      // it, so the same item numbers recur one level down.
      v(5, s.group5);
      v(6, s.group6);
    }
    bool item1 = false;
    std::uint8_t item2 = 0;
    std::uint8_t item3 = 0;
    std::uint8_t item4 = 0;
    IpAddressGroup group5;
    IpAddressGroup group6;
  };

  class Onvif : public ConfigRecord<Onvif> {
   public:
    ~Onvif() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
    }
    std::uint16_t item1 = 0;
    std::uint8_t item2 = 0;
    std::uint8_t item3 = 0;
  };

  class IEEE8021x : public ConfigRecord<IEEE8021x> {
   public:
    ~IEEE8021x() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
    }
    bool item1 = false;
    std::uint8_t item2 = 0;
    std::uint8_t item3 = 0;
    VxString item4;
    VxString item5;
    VxString item6;
  };

  // A server the unit connects to.
  class Host : public ConfigRecord<Host> {
   public:
    ~Host() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.name);
      v(2, s.port);
      v(3, s.item3);
    }
    VxString name;
    std::uint32_t port = 0;
    bool item3 = false;
  };

  class UpgradeServer : public ConfigRecord<UpgradeServer> {
   public:
    ~UpgradeServer() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      // Each Host entry carries its own items 1 to 3: name, port and item3.
      v(2, s.hosts);
    }
    bool item1 = false;
    std::vector<Host> hosts;
  };

  class Mail : public ConfigRecord<Mail> {
   public:
    ~Mail() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.port);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      v(8, s.item8);
      v(9, s.item9);
    }
    bool item1 = false;
    bool item2 = false;
    bool item3 = false;
    // Defaults to 25, the standard SMTP port.
    std::uint32_t port = 25;
    VxString item5;
    VxString item6;
    std::vector<VxString> item7;
    VxString item8;
    VxString item9;
  };

  // One FTP server.
  class Server : public ConfigRecord<Server> {
   public:
    ~Server() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    VxString item1;
    VxString item2;
    VxString item3;
    VxString item4;
    std::uint32_t item5 = 0;
  };

  class Ftp : public ConfigRecord<Ftp> {
   public:
    ~Ftp() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      // items[i] is item i + 2, so items[0] is item 2 and items[6] is item 8, and item 9 follows
      // with no gap.
      for (std::uint8_t i = 0; i < 7; ++i) v(static_cast<std::uint8_t>(i + 2), s.items[i]);
      v(9, s.item9);
      // A list of Server records, each with its own items 1 to 5.
      v(10, s.servers);
    }
    bool item1 = false;
    std::uint32_t items[7] = {};  // items 2 to 8
    VxString item9;
    std::vector<Server> servers;
  };

  class MasterSlave : public ConfigRecord<MasterSlave> {
   public:
    ~MasterSlave() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.address);
      v(3, s.port);
      v(4, s.item4);
      v(5, s.host);
      v(6, s.hostPort);
    }
    // Unlike every other flag in this category, which starts false, item1 starts true.
    bool item1 = true;
    // Defaults to the IPv4 loopback address, which is the local host.
    VxString address{u"127.0.0.1"};
    // This port is 16 bits (0 to 65535), while the ports of Dvrns, Host and Mail are 32-bit.
    std::uint16_t port = 0;
    bool item4 = false;
    VxString host;
    std::uint16_t hostPort = 0;
  };

  class SnsItem : public ConfigRecord<SnsItem> {
   public:
    ~SnsItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    bool item1 = false;
    std::uint32_t item2 = 0;
    VxString item3;
    VxString item4;
    VxString item5;
  };

  // A list of SnsItem records under item 1; each entry carries its own items 1 to 5.
  class Sns : public ConfigRecord<Sns> {
   public:
    ~Sns() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
    }
    std::vector<SnsItem> items;
  };

  class DirectIp : public ConfigRecord<DirectIp> {
   public:
    ~DirectIp() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
    }
    std::uint8_t item1 = 0;
    std::uint8_t item2 = 0;
    VxString item3;
  };

  class ImageTransfer : public ConfigRecord<ImageTransfer> {
   public:
    ~ImageTransfer() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
    }
    bool item1 = false;
    std::uint32_t item2 = 0;
  };

  class TextingItem : public ConfigRecord<TextingItem> {
   public:
    ~TextingItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
    }
    bool item1 = false;
    VxString item2;
  };

  class Texting : public ConfigRecord<Texting> {
   public:
    ~Texting() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // Item 2 is visited before item 1, the list of TextingItem records, so a V that acts in call
      // order meets the flag first.
      v(2, s.item2);
      v(1, s.items);
    }
    bool item2 = false;
    std::vector<TextingItem> items;
  };

  class Gps : public ConfigRecord<Gps> {
   public:
    ~Gps() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // The PortDevice record from SharedRecords is stored whole as item 1, the same record type
      // the Event category's text input setup stores as its item 1.
      v(1, s.portDevice);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    PortDevice portDevice;
    bool item2 = false;
    bool item3 = false;
    std::uint8_t item4 = 1;
    std::uint32_t item5 = 0;
  };

  NetworkConfig() : DividedConfig(3) {}
  ~NetworkConfig() override;
  // Looks up a sub-item by its number, the number that a category list child holds inside its
  // category. ConfigurationSet binds those children to this object.
  const VxObject* subItem(std::uint8_t number) const override;

  // The numbers in these comments run 1 to 21 in declaration order, one for each record declared
  // above.
  Common common;            // 1
  Lan lan;                  // 2
  // Modem keeps its number 3 even though its fields list is empty and it stores no items.
  Modem modem;              // 3
  Dvrns dvrns;              // 4
  Webvane webvane;          // 5
  CallbackServer callback;  // 6
  Ddns ddns;                // 7
  Dashboard dashboard;      // 8
  Rtsp rtsp;                // 9
  IpFiltering ipFiltering;  // 10
  Onvif onvif;              // 11
  IEEE8021x ieee8021x;      // 12
  UpgradeServer upgradeServer;  // 13
  Mail mail;                // 14
  Ftp ftp;                  // 15
  MasterSlave masterSlave;  // 16
  Sns sns;                  // 17
  DirectIp directIp;        // 18
  ImageTransfer imageTransfer;  // 19
  Texting texting;          // 20
  Gps gps;                  // 21
};

}  // namespace Orvo
