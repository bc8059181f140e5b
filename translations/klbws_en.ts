<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DisplayModeSettings</name>
    <message>
        <source>通道数“%1”无效：必须是 %2 到 %3 之间的整数</source>
        <translation>Number of channels &quot;%1&quot; is not valid: it must be a whole number from %2 to %3</translation>
    </message>
    <message>
        <source>基准值“%1”无效：必须是 %2 到 %3 之间的整数（厘米）</source>
        <translation>Base value &quot;%1&quot; is not valid: it must be a whole number from %2 to %3 (cm)</translation>
    </message>
    <message>
        <source>安装高度“%1”无效：必须是 %2 到 %3 之间的整数（厘米）</source>
        <translation>Mounting height &quot;%1&quot; is not valid: it must be a whole number from %2 to %3 (cm)</translation>
    </message>
    <message>
        <source>半角“%1”无效：必须是 %2 到 %3 之间的整数（度）</source>
        <translation>Half angle &quot;%1&quot; is not valid: it must be a whole number from %2 to %3 (degrees)</translation>
    </message>
    <message>
        <source>距离比例“%1”无效：必须是 0.0097 到 8.2252 之间的数（每厘米的像素数）</source>
        <translation>Distance scale &quot;%1&quot; is not valid: it must be a number from 0.0097 to 8.2252 (pixels per centimetre)</translation>
    </message>
    <message>
        <source>显示模式“%1”无效：可选 128 到 132、160、161、162、164</source>
        <translation>Display mode &quot;%1&quot; is not valid: choose 128 to 132, 160, 161, 162 or 164</translation>
    </message>
    <message>
        <source>车辆事件：编号与时间 (128)</source>
        <translation>Vehicle events: number, time (128)</translation>
    </message>
    <message>
        <source>车辆事件：计数 (129)</source>
        <translation>Vehicle events: count (129)</translation>
    </message>
    <message>
        <source>车辆事件：车道与轴 (130)</source>
        <translation>Vehicle events: lane/axles (130)</translation>
    </message>
    <message>
        <source>车辆事件：车道与轴，第二组 (131)</source>
        <translation>Vehicle events: lane/axles, set 2 (131)</translation>
    </message>
    <message>
        <source>车辆事件：双激光车型 (132)</source>
        <translation>Vehicle events: dual laser class (132)</translation>
    </message>
    <message>
        <source>距离曲线 (160)</source>
        <translation>Distance trace (160)</translation>
    </message>
    <message>
        <source>扫描极坐标图 (161)</source>
        <translation>Scan polar plot (161)</translation>
    </message>
    <message>
        <source>距离曲线与扫描标记 (162)</source>
        <translation>Distance trace, scan markers (162)</translation>
    </message>
    <message>
        <source>道路扇区侧视图 (164)</source>
        <translation>Road sector side view (164)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>文件不存在！</source>
        <translation>The file does not exist!</translation>
    </message>
    <message>
        <source>文件打开失败！</source>
        <translation>The file cannot be opened!</translation>
    </message>
    <message>
        <source>申请内存失败，不能打开文件！</source>
        <translation>Not enough memory: the file cannot be opened!</translation>
    </message>
    <message>
        <source>文件打开失败！
只能读写普通文件，不能使用管道或设备。</source>
        <translation>The file cannot be opened!
Only regular files can be read and written, not pipes or devices.</translation>
    </message>
    <message>
        <source>申请内存错误，请退出程序!</source>
        <translation>Not enough memory. Please quit the program!</translation>
    </message>
    <message>
        <source>文件无数据！</source>
        <translation>The file holds no data!</translation>
    </message>
    <message>
        <source>内存申请失败，请重新启动电脑再试一试！</source>
        <translation>Not enough memory. Please restart the computer and try again!</translation>
    </message>
    <message>
        <source>激光压缩数据文件 (*.Zip)|*.Zip|激光数据文件 (*.000)|*.000</source>
        <translation>Laser data archives (*.Zip)|*.Zip|Laser data files (*.000)|*.000</translation>
    </message>
    <message>
        <source>激光数据文件 (*.Zip)|*.Zip</source>
        <translation>Laser data archives (*.Zip)|*.Zip</translation>
    </message>
    <message>
        <source>%1 已经存在！</source>
        <translation>%1 already exists!</translation>
    </message>
</context>
<context>
    <name>IniFile</name>
    <message>
        <source>不是普通文件，设置只能存放在普通文件中</source>
        <translation>Not a regular file; settings can only be kept in a regular file</translation>
    </message>
    <message>
        <source>文件大于 %1 MB，不是设置文件</source>
        <translation>The file is larger than %1 MB; it is not a settings file</translation>
    </message>
</context>
<context>
    <name>LineErrors</name>
    <message>
        <source>%1 已被其他程序占用</source>
        <translation>%1 is in use by another program</translation>
    </message>
    <message>
        <source>%1 已被其他程序占用：%2</source>
        <translation>%1 is in use by another program: %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>没有权限打开 %1</source>
        <translation>No permission to open %1</translation>
    </message>
    <message>
        <source>没有权限打开 %1：请将当前用户加入串口设备所属的组 %2，然后重新登录</source>
        <translation>No permission to open %1: add the current user to the serial device&apos;s group %2, then log in again</translation>
    </message>
    <message>
        <source>%1 拒绝连接：串口服务器上没有服务在这个端口</source>
        <translation>%1 refused the connection: no service listens on this port of the serial server</translation>
    </message>
    <message>
        <source>连接 %1 超时：服务器没有应答</source>
        <translation>Connecting to %1 timed out: the server did not answer</translation>
    </message>
    <message>
        <source>无法到达 %1：请检查网络</source>
        <translation>Cannot reach %1: check the network</translation>
    </message>
    <message>
        <source>%1：找不到这个主机名</source>
        <translation>%1: host name not found</translation>
    </message>
    <message>
        <source>%1：域名服务器没有应答，无法查找这个主机名</source>
        <translation>%1: the name server did not answer; the host name could not be looked up</translation>
    </message>
    <message>
        <source>%1：服务器关闭了连接</source>
        <translation>%1: the server closed the connection</translation>
    </message>
    <message>
        <source>设置文件 [Ports] 中 COM%1 的地址“%2”无效：%3</source>
        <translation>The address of COM%1 in [Ports] of the settings file, &quot;%2&quot;, is invalid: %3</translation>
    </message>
    <message>
        <source>%1 是 telnet (RFC 2217) 端口：请在 [Ports] 中改用 rfc2217://</source>
        <translation>%1 is a telnet (RFC 2217) port: use rfc2217:// in [Ports] instead</translation>
    </message>
    <message>
        <source>%1 没有以 telnet 应答，可能是原始 TCP 端口：请在 [Ports] 中改用 tcp://</source>
        <translation>%1 did not answer in telnet, it may be a raw TCP port: use tcp:// in [Ports] instead</translation>
    </message>
    <message>
        <source>%1：服务器违反 telnet 协议，连接已放弃</source>
        <translation>%1: the server broke the telnet protocol, the connection was given up</translation>
    </message>
    <message>
        <source>COM%1 没有对应的设备：设备不存在或已拔出</source>
        <translation>COM%1 has no device: the device does not exist or was unplugged</translation>
    </message>
    <message>
        <source>%1 设备不存在或已拔出</source>
        <translation>%1: the device does not exist or was unplugged</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>只能用 tcp:// 或 rfc2217://</source>
        <translation>only tcp:// or rfc2217:// can be used</translation>
    </message>
    <message>
        <source>缺少主机</source>
        <translation>the host is missing</translation>
    </message>
    <message>
        <source>主机应为主机名、IPv4 地址或方括号中的 IPv6 地址</source>
        <translation>the host must be a host name, an IPv4 address or an IPv6 address in square brackets</translation>
    </message>
    <message>
        <source>缺少端口号（主机:端口）</source>
        <translation>the port number is missing (host:port)</translation>
    </message>
    <message>
        <source>端口号应为 1 到 65535</source>
        <translation>the port number must be 1 to 65535</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>解析数据文件...</source>
        <translation>Decoding the data file...</translation>
    </message>
</context>
<context>
    <name>SetPage</name>
    <message>
        <source>必须先打开一号机才能校验！</source>
        <translation>Open the port of unit 1 first!</translation>
    </message>
    <message>
        <source>输入必须为数字!</source>
        <translation>The input must be a number!</translation>
    </message>
    <message>
        <source>常开</source>
        <translation>Normally open</translation>
    </message>
    <message>
        <source>常闭</source>
        <translation>Normally closed</translation>
    </message>
    <message>
        <source>正脉冲</source>
        <translation>Positive pulse</translation>
    </message>
    <message>
        <source>负脉冲</source>
        <translation>Negative pulse</translation>
    </message>
    <message>
        <source>机器信息</source>
        <translation>Device information</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>读取设置</source>
        <translation>Read settings</translation>
    </message>
    <message>
        <source>保存参数</source>
        <translation>Save parameters</translation>
    </message>
    <message>
        <source>基本参数</source>
        <translation>Basic parameters</translation>
    </message>
    <message>
        <source>最近最远距离</source>
        <translation>Minimum and maximum distance</translation>
    </message>
    <message>
        <source>平均数</source>
        <translation>Averaging count</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>可编程参数</source>
        <translation>Programmable parameters</translation>
    </message>
    <message>
        <source>设置距离区间</source>
        <translation>Set distance range</translation>
    </message>
    <message>
        <source>(DO1/2)触发方式</source>
        <translation>(DO1/2) trigger mode</translation>
    </message>
    <message>
        <source>脉冲时间</source>
        <translation>Pulse time</translation>
    </message>
    <message>
        <source>必须选择正确的波特率!</source>
        <translation>Choose a valid baud rate!</translation>
    </message>
    <message>
        <source>必须选择触发方式!</source>
        <translation>Choose a trigger mode!</translation>
    </message>
    <message>
        <source>触发时长为10~2000MS!</source>
        <translation>The pulse time must be 10 to 2000 ms!</translation>
    </message>
</context>
<context>
    <name>SettingsLocation</name>
    <message>
        <source>找不到个人设置文件夹：没有主文件夹（HOME）</source>
        <translation>The personal settings folder cannot be found: there is no home folder (HOME)</translation>
    </message>
    <message>
        <source>个人设置文件夹无法创建：</source>
        <translation>The personal settings folder cannot be created: </translation>
    </message>
</context>
<context>
    <name>TLaserGraph</name>
    <message>
        <source>基准值:%1,%2,%3</source>
        <translation>Base:%1,%2,%3</translation>
    </message>
    <message>
        <source>%1秒 %2HZ</source>
        <translation>%1s %2Hz</translation>
    </message>
    <message>
        <source>%1HZ</source>
        <translation>%1Hz</translation>
    </message>
    <message>
        <source>%1:%2度</source>
        <translation>%1:%2°</translation>
    </message>
    <message>
        <source>%1圈</source>
        <translation>#%1</translation>
    </message>
    <message>
        <source>0度</source>
        <translation>0°</translation>
    </message>
    <message>
        <source>%1 度</source>
        <translation>%1°</translation>
    </message>
    <message>
        <source>安装高度 %1</source>
        <translation>Mounting height %1</translation>
    </message>
    <message>
        <source>IO：%1</source>
        <translation>IO: %1</translation>
    </message>
    <message>
        <source>编号 %1 高度 %2 长度 %3 类型 %4 </source>
        <translation>No. %1 ht %2 len %3 type %4 </translation>
    </message>
    <message>
        <source>编号:%1</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <source>%1,%2毫秒</source>
        <translation>%1,%2 ms</translation>
    </message>
    <message>
        <source>高度 %1 长度 %2 类型 %3 </source>
        <translation>ht %1 len %2 type %3 </translation>
    </message>
    <message>
        <source>台数 %1 %2-%3-%4 </source>
        <translation>Cnt %1 %2-%3-%4 </translation>
    </message>
    <message>
        <source>基准值 %1 %2 </source>
        <translation>Base %1 %2 </translation>
    </message>
    <message>
        <source>%1 后轴 %2</source>
        <translation>%1 rear %2</translation>
    </message>
    <message>
        <source>分车</source>
        <translation>Sep.</translation>
    </message>
    <message>
        <source>编号 %1 高度 %2 轴  %3 , %4 类型 %5 </source>
        <translation>No. %1 ht %2 axles %3, %4 type %5 </translation>
    </message>
    <message>
        <source> %1年%2月%3日</source>
        <translation> %1-%4-%5</translation>
    </message>
    <message>
        <source>%1 第 %2 台车 %3:%4:%5</source>
        <translation>%1 vehicle %2 %6:%7:%8</translation>
    </message>
    <message>
        <source>%1:%2:%3 </source>
        <translation>%4:%2:%3 </translation>
    </message>
</context>
<context>
    <name>TLogFile</name>
    <message>
        <source>磁盘已满</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>没有可用的文件名</source>
        <translation>No file name is free</translation>
    </message>
    <message>
        <source>时间索引没有保存：
%1
原因：%2</source>
        <translation>The time index was not saved:
%1
Reason: %2</translation>
    </message>
    <message>
        <source>数据分段没有加入压缩包，数据保留在文件：
%1
压缩包：%2
原因：%3</source>
        <translation>The data segment was not added to the archive; the data stays in the file:
%1
Archive: %2
Reason: %3</translation>
    </message>
    <message>
        <source>时间索引没有加入压缩包，保留在文件：
%1
压缩包：%2
原因：%3</source>
        <translation>The time index was not added to the archive; it stays in the file:
%1
Archive: %2
Reason: %3</translation>
    </message>
    <message>
        <source>文本文件没有加入压缩包，保留在文件：
%1
压缩包：%2
原因：%3</source>
        <translation>The text file was not added to the archive; it stays in the file:
%1
Archive: %2
Reason: %3</translation>
    </message>
    <message>
        <source>记录数据写入失败，部分数据没有保存！
文件：%1
原因：%2</source>
        <translation>Writing the recording failed; some data was not saved!
File: %1
Reason: %2</translation>
    </message>
    <message>
        <source>记录文件在记录时被删除，其中 %2 字节数据丢失！
文件：%1</source>
        <translation>The recording file was deleted while recording; its %2 bytes of data are lost!
File: %1</translation>
    </message>
</context>
<context>
    <name>TSerialPort</name>
    <message>
        <source>服务器关闭了连接</source>
        <translation>the server closed the connection</translation>
    </message>
    <message>
        <source>服务器重置了连接</source>
        <translation>the server reset the connection</translation>
    </message>
    <message>
        <source>服务器不再应答</source>
        <translation>the server no longer answers</translation>
    </message>
    <message>
        <source>服务器违反了 telnet 协议：%1</source>
        <translation>the server broke the telnet protocol: %1</translation>
    </message>
    <message>
        <source>COM%1：与网络串口 %2 的连接已断开：%3</source>
        <translation>COM%1: the connection to the network serial port %2 has ended: %3</translation>
    </message>
    <message>
        <source>子协商没有结束</source>
        <translation>a subnegotiation without end</translation>
    </message>
    <message>
        <source>选项协商无休无止</source>
        <translation>endless option negotiation</translation>
    </message>
    <message>
        <source>协商应答积压，无法发出</source>
        <translation>negotiation answers pile up unsent</translation>
    </message>
</context>
<context>
    <name>TSetPortForm</name>
    <message>
        <source>波特率输入有误!</source>
        <translation>Invalid baud rate!</translation>
    </message>
    <message>
        <source>串口输入有误!</source>
        <translation>Invalid serial port!</translation>
    </message>
    <message>
        <source>自动检测没发现串口,请确认串口是否插入</source>
        <translation>No serial port was found; make sure the serial port is plugged in</translation>
    </message>
    <message>
        <source>串口设置窗口</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>选择串口     </source>
        <translation>Select port     </translation>
    </message>
    <message>
        <source>波特率    </source>
        <translation>Baud rate    </translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>显示波特率(&amp;S)</source>
        <translation>&amp;Show baud rate</translation>
    </message>
    <message>
        <source>自动检测没有权限，修改权限步骤:</source>
        <translation>The port search has no permission. To change the permission:</translation>
    </message>
    <message>
        <source>1:鼠标移动到程序点击右键</source>
        <translation>1: Find the group of the serial devices (usually dialout): ls -l /dev/ttyUSB0</translation>
    </message>
    <message>
        <source>2:在兼容性页面选择&quot;以管理员身份运行此程序&quot;</source>
        <translation>2: Add the current user to it: sudo usermod -aG dialout &quot;$USER&quot;</translation>
    </message>
    <message>
        <source>3:重新运行程序即可</source>
        <translation>3: Log out, log in again and run the program again</translation>
    </message>
    <message>
        <source>Linux: 请将当前用户加入串口设备所属的组(通常为 dialout)，然后重新登录</source>
        <translation>Without sudo, ask the computer&apos;s administrator to do step 2.</translation>
    </message>
</context>
<context>
    <name>TUpgradeEngine</name>
    <message>
        <source>发送队列已满，数据块未能发出，传感器将报告校验错误</source>
        <translation>The send queue is full: a data block was not sent, and the sensor will report a checksum error</translation>
    </message>
    <message numerus="yes">
        <source>传输中断：串口已关闭，还有 %1 字节未发出</source>
        <translation>
            <numerusform>Transfer interrupted: the port was closed with %1 byte not sent</numerusform>
            <numerusform>Transfer interrupted: the port was closed with %1 bytes not sent</numerusform>
        </translation>
    </message>
    <message>
        <source>收到升级请求</source>
        <translation>Upgrade request received</translation>
    </message>
    <message>
        <source>应答文件信息请求</source>
        <translation>Answered the file information request</translation>
    </message>
    <message>
        <source>开始传输文件，请不要退出程序</source>
        <translation>File transfer started. Do not quit the program</translation>
    </message>
    <message>
        <source>开始升级，请不要断电,并耐心等待...</source>
        <translation>Upgrade started. Do not switch off the power, and please wait...</translation>
    </message>
    <message>
        <source>校验错误，请重新断电测试</source>
        <translation>Checksum error. Please power the sensor off and on, and try again</translation>
    </message>
    <message>
        <source>升级完成!</source>
        <translation>Upgrade complete!</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>串口关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>请先选择文件!</source>
        <translation>Please select a file first!</translation>
    </message>
    <message>
        <source>文件不存在!</source>
        <translation>The file does not exist!</translation>
    </message>
    <message>
        <source>文件打开失败!</source>
        <translation>The file cannot be opened!</translation>
    </message>
    <message>
        <source>文件太大!</source>
        <translation>The file is too large!</translation>
    </message>
    <message>
        <source>传输文件完成</source>
        <translation>File transfer complete</translation>
    </message>
</context>
<context>
    <name>TextExport</name>
    <message>
        <source>没有可导出的数据</source>
        <translation>There is no data to export</translation>
    </message>
    <message>
        <source>无法创建文件：%1
原因：%2</source>
        <translation>Cannot create the file: %1
Reason: %2</translation>
    </message>
    <message>
        <source>写入文件失败：%1
原因：%2</source>
        <translation>Writing the file failed: %1
Reason: %2</translation>
    </message>
    <message>
        <source>软件：KLB Workstation V7.08.00 Build 19</source>
        <translation>Program: KLB Workstation V7.08.00 Build 19</translation>
    </message>
    <message>
        <source>问题反馈：见 README.md</source>
        <translation>Report problems: see README.md</translation>
    </message>
    <message>
        <source>不是普通文件，只能导出到普通文件</source>
        <translation>not a regular file; exports can only go to regular files</translation>
    </message>
    <message>
        <source>这是正在使用的记录文件，请换一个文件名</source>
        <translation>this is a recording in use; choose another file name</translation>
    </message>
</context>
<context>
    <name>TfrmDecode</name>
    <message>
        <source>澄岳激光数据解析工具</source>
        <translation>澄岳 frame analyzer</translation>
    </message>
    <message>
        <source>3字节解析</source>
        <translation>Decode 3 bytes</translation>
    </message>
    <message>
        <source>4字节解析</source>
        <translation>Decode 4 bytes</translation>
    </message>
    <message>
        <source>显示源码</source>
        <translation>Show source</translation>
    </message>
    <message>
        <source>校验函数</source>
        <translation>Check functions</translation>
    </message>
    <message>
        <source>cbit[n]: 字节n中1的个数</source>
        <translation>cbit[n]: number of 1 bits in byte n</translation>
    </message>
    <message>
        <source>3字节校验: B,C中1的个数之和的低3位</source>
        <translation>3-byte check: the low 3 bits of the number of 1 bits in B and C</translation>
    </message>
    <message>
        <source>4字节校验: B,C,D中1的个数之和的低3位</source>
        <translation>4-byte check: the low 3 bits of the number of 1 bits in B, C and D</translation>
    </message>
    <message>
        <source>3字节距离数据解析</source>
        <translation>Decodes a 3-byte distance frame</translation>
    </message>
    <message>
        <source>buf: 指向一帧数据，依次为A,B,C三个字节</source>
        <translation>buf: points to one frame, the three bytes A, B, C in order</translation>
    </message>
    <message>
        <source>A6,A5,A4为校验位，A0,B6...B0,C6...C0为距离</source>
        <translation>A6,A5,A4 are the check bits, A0,B6...B0,C6...C0 the distance</translation>
    </message>
    <message>
        <source>返回: 距离值(cm)，校验错误返回-1</source>
        <translation>Returns: the distance (cm), -1 on a checksum error</translation>
    </message>
    <message>
        <source>距离: A0,B6...B0,C6...C0</source>
        <translation>Distance: A0,B6...B0,C6...C0</translation>
    </message>
    <message>
        <source>4字节距离角度数据解析</source>
        <translation>Decodes a 4-byte distance and angle frame</translation>
    </message>
    <message>
        <source>buf: 指向一帧数据，依次为A,B,C,D四个字节</source>
        <translation>buf: points to one frame, the four bytes A, B, C, D in order</translation>
    </message>
    <message>
        <source>A6,A5,A4为校验位，A3...A0,B6...B0,C6为距离</source>
        <translation>A6,A5,A4 are the check bits, A3...A0,B6...B0,C6 the distance</translation>
    </message>
    <message>
        <source>C5...C0,D6...D0为角度</source>
        <translation>C5...C0,D6...D0 are the angle</translation>
    </message>
    <message>
        <source>距离(cm)</source>
        <translation>distance (cm)</translation>
    </message>
    <message>
        <source>角度(1/16度)</source>
        <translation>angle (1/16 degree)</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>checksum error</translation>
    </message>
    <message>
        <source>距离: A3...A0,B6...B0,C6</source>
        <translation>Distance: A3...A0,B6...B0,C6</translation>
    </message>
    <message>
        <source>角度: C5...C0,D6...D0</source>
        <translation>Angle: C5...C0,D6...D0</translation>
    </message>
    <message>
        <source>三个字节用空格隔开</source>
        <translation>Type three bytes separated by spaces</translation>
    </message>
    <message>
        <source>四个字节用空格隔开</source>
        <translation>Type four bytes separated by spaces</translation>
    </message>
    <message>
        <source>6.2.2.1 每个距离测试数据包有3个字节(依次标号为A，B，C)，前面2个字节高位为0，最 后一个字节高位为1，标示此数据包的结束。
每个字节分别有8位，分别对应7,6，… 1,0。每个数据包中：A7，B7为0，C7为1。有效数据共21位。
6.2.2.2 A6，A5,A4校验位，具体算法见校验算法。每个数据包只有 3*7 = 21位有效数据，
A6，A5,A4校验位，A3为0，A2,A1为激光器编号(0~2)，KLB-10始终为0。A0， B6,...B0,C6...C0为距离，范围0~32767cm。</source>
        <translation>6.2.2.1 Each distance frame has 3 bytes (labelled A, B, C in order). The top bit of the first 2 bytes is 0, the top bit of the last byte is 1 and marks the end of the frame.
Each byte has 8 bits, numbered 7, 6, … 1, 0. In every frame A7 and B7 are 0 and C7 is 1. A frame holds 21 data bits.
6.2.2.2 A6, A5, A4 are the check bits; the check algorithm gives their calculation. A frame has only 3*7 = 21 data bits:
A6, A5, A4 are the check bits, A3 is 0, A2, A1 are the laser number (0 to 2), always 0 on the KLB-10. A0, B6...B0, C6...C0 are the distance, 0 to 32767 cm.</translation>
    </message>
    <message>
        <source>A B C分别为:%1,%2,%3</source>
        <translation>A B C are: %1,%2,%3</translation>
    </message>
    <message>
        <source>A7,B7必须为0，C7必须为1</source>
        <translation>A7 and B7 must be 0, C7 must be 1</translation>
    </message>
    <message>
        <source>原始校验 A6A5A4:%1 = %2</source>
        <translation>Received check A6A5A4: %1 = %2</translation>
    </message>
    <message>
        <source>计算校验:%1 与原始校验不一致</source>
        <translation>Computed check: %1, does not match the received check</translation>
    </message>
    <message>
        <source>计算校验:%1 与原始校验一致</source>
        <translation>Computed check: %1, matches the received check</translation>
    </message>
    <message>
        <source>距离A0B6..B0C6..C0:%1</source>
        <translation>Distance A0B6..B0C6..C0: %1</translation>
    </message>
    <message>
        <source>解析距离:%1</source>
        <translation>Decoded distance: %1 cm</translation>
    </message>
    <message>
        <source>10.1.2.1每个距离测试数据包有4个字节(依次标号为A，B，C，D)，前面ABC字节高位为0，D字节高位为1，
A6,A5,A4校验位，A3，A2,A1,A0，B6,...B0,C6为距离，共12位，范围0~4000cm。
C5...C0,D6,...D0共13位，为角度值，范围0~5759，角度精度为十六分之一度。</source>
        <translation>10.1.2.1 Each distance frame has 4 bytes (labelled A, B, C, D in order). The top bit of bytes A, B, C is 0, the top bit of byte D is 1.
A6, A5, A4 are the check bits; A3, A2, A1, A0, B6...B0, C6 are the distance, 12 bits, 0 to 4000 cm.
C5...C0, D6...D0 are the angle, 13 bits, 0 to 5759, in steps of 1/16 degree.</translation>
    </message>
    <message>
        <source>A B C D 分别为:%1,%2,%3,%4</source>
        <translation>A B C D are: %1,%2,%3,%4</translation>
    </message>
    <message>
        <source>A7,B7,C7必须为0，D7必须为1</source>
        <translation>A7, B7 and C7 must be 0, D7 must be 1</translation>
    </message>
    <message>
        <source>距离A3，A2,A1,A0，B6,...B0,C6:%1</source>
        <translation>Distance A3,A2,A1,A0,B6,...B0,C6: %1</translation>
    </message>
    <message>
        <source>角度 C5...C0,D6,...D0:%1</source>
        <translation>Angle C5...C0,D6,...D0: %1</translation>
    </message>
    <message>
        <source>解析距离:%1 角度 %2</source>
        <translation>Decoded distance: %1 cm, angle: %2 (1/16°)</translation>
    </message>
</context>
<context>
    <name>TfrmDisplayMode</name>
    <message>
        <source>显示模式</source>
        <translation>Display mode</translation>
    </message>
    <message>
        <source>显示模式的设置有误，以下各项使用默认值：</source>
        <translation>The display mode settings have errors; these take their default values:</translation>
    </message>
    <message>
        <source>显示模式</source>
        <comment>label of the mode list</comment>
        <translation>Mode</translation>
    </message>
    <message>
        <source>通道数</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>基准值</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>第 %1 通道的基准值（厘米）</source>
        <translation>Base value of channel %1 (cm)</translation>
    </message>
    <message>
        <source>距离比例</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>每厘米的像素数</source>
        <translation>Pixels per centimetre</translation>
    </message>
    <message>
        <source>安装高度</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>扇区视图：扫描仪的安装高度（厘米）</source>
        <translation>Sector view: mounting height of the scanner (cm)</translation>
    </message>
    <message>
        <source>半角</source>
        <translation>Half angle</translation>
    </message>
    <message>
        <source>扇区视图：扇区的半张角（度）</source>
        <translation>Sector view: half the opening angle of the sector (degrees)</translation>
    </message>
    <message>
        <source>第一圈 (Home)</source>
        <translation>First revolution (Home)</translation>
    </message>
    <message>
        <source>上一圈 (←)</source>
        <translation>Previous revolution (←)</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停在这一圈 (空格)</source>
        <translation>Stay on this revolution (Space)</translation>
    </message>
    <message>
        <source>下一圈 (→)</source>
        <translation>Next revolution (→)</translation>
    </message>
    <message>
        <source>最新一圈 (End)</source>
        <translation>Newest revolution (End)</translation>
    </message>
    <message>
        <source>保存 CSV</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>把显示的这一圈存为 CSV（角度、距离、x、y）</source>
        <translation>Save the revolution shown as CSV (angle, distance, x, y)</translation>
    </message>
    <message>
        <source>保存 PCD</source>
        <translation>Save PCD</translation>
    </message>
    <message>
        <source>把显示的这一圈存为点云（PCD，米）</source>
        <translation>Save the revolution shown as a point cloud (PCD, metres)</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>把当前画面存为 PNG 图片</source>
        <translation>Save the picture shown as a PNG image</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>跟随最新一圈 (空格)</source>
        <translation>Follow the newest revolution (Space)</translation>
    </message>
    <message numerus="yes">
        <source>共 %1 圈</source>
        <translation>
            <numerusform>%1 revolution</numerusform>
            <numerusform>%1 revolutions</numerusform>
        </translation>
    </message>
    <message>
        <source>没有完整的扫描圈</source>
        <translation>No complete revolution</translation>
    </message>
    <message numerus="yes">
        <source>第 %1 / %2 圈  编号 %3  %4 点（暂停）</source>
        <translation>
            <numerusform>Revolution %1 / %2  number %3  %4 point (paused)</numerusform>
            <numerusform>Revolution %1 / %2  number %3  %4 points (paused)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>第 %1 / %2 圈  编号 %3  %4 点</source>
        <translation>
            <numerusform>Revolution %1 / %2  number %3  %4 point</numerusform>
            <numerusform>Revolution %1 / %2  number %3  %4 points</numerusform>
        </translation>
    </message>
    <message>
        <source>无法保存文件：%1
%2</source>
        <translation>Cannot save the file: %1
%2</translation>
    </message>
    <message>
        <source>没有显示的扫描圈可以保存。</source>
        <translation>No revolution is shown, so there is nothing to save.</translation>
    </message>
    <message>
        <source>点云文件 (*.pcd)|*.pcd</source>
        <translation>Point cloud files (*.pcd)|*.pcd</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)|*.csv</source>
        <translation>CSV files (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)|*.png</source>
        <translation>PNG images (*.png)|*.png</translation>
    </message>
    <message>
        <source>无法生成图片。</source>
        <translation>Cannot make the picture.</translation>
    </message>
</context>
<context>
    <name>TfrmFileProcess</name>
    <message>
        <source>正在加载文件，请耐心等待...</source>
        <translation>Loading the file, please wait...</translation>
    </message>
    <message>
        <source>  共耗时 :%1.%2 秒</source>
        <translation>  Elapsed: %1.%2 s</translation>
    </message>
</context>
<context>
    <name>TfrmIAP</name>
    <message>
        <source>IAP（串口）升级工具  (澄岳光电有限公司)</source>
        <translation>IAP (serial port) firmware upgrade tool  (澄岳光电有限公司)</translation>
    </message>
    <message>
        <source>选择升级文件</source>
        <translation>Select upgrade file</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>清空列表</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>根据ID自动选择   </source>
        <translation>Select by ID automatically   </translation>
    </message>
    <message>
        <source>升级能量曲线数据   </source>
        <translation>Upgrade energy curve data   </translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>调试信息框</source>
        <translation>Debug messages</translation>
    </message>
    <message>
        <source>升级进度条</source>
        <translation>Upgrade progress</translation>
    </message>
    <message>
        <source>升级步骤：</source>
        <translation>Upgrade steps:</translation>
    </message>
    <message>
        <source>1）连接好连接线</source>
        <translation>1) Connect the cable.</translation>
    </message>
    <message>
        <source>2）串口升级必须先选择正确的串口号，波特率为115200</source>
        <translation>2) For an upgrade over a serial port, first select the right port; the baud rate is 115200.</translation>
    </message>
    <message>
        <source>3）CAN的波特率为50K</source>
        <translation>3) Over CAN the bit rate is 50 kbit/s.</translation>
    </message>
    <message>
        <source>4）选择正确的升级文件，程序文件为.bin,</source>
        <translation>4) Select the right upgrade file: program files are .bin,</translation>
    </message>
    <message>
        <source>曲线文件为.dat,在标定数据页面双击响应的机器码即可。</source>
        <translation>curve files are .dat (double-click the device code on the calibration data page).</translation>
    </message>
    <message>
        <source>5）机器上电</source>
        <translation>5) Power the device on.</translation>
    </message>
    <message>
        <source>常见问题：</source>
        <translation>Common problems:</translation>
    </message>
    <message>
        <source>1）上电没有反应</source>
        <translation>1) Nothing happens at power-on</translation>
    </message>
    <message>
        <source>      请 检查连接线，并确认机器是否烧录引导程序。</source>
        <translation>      Check the cable, and that the device&apos;s boot loader has been programmed.</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>串口:%1, %2</source>
        <translation>Port:%1, %2</translation>
    </message>
    <message>
        <source>串口关闭:%1, %2</source>
        <translation>Port closed:%1, %2</translation>
    </message>
    <message>
        <source>串口设备已断开</source>
        <translation>The serial device was disconnected</translation>
    </message>
    <message>
        <source>串口:%1</source>
        <translation>Port:%1</translation>
    </message>
    <message>
        <source>串口关闭</source>
        <translation>Port closed</translation>
    </message>
</context>
<context>
    <name>TfrmKLB</name>
    <message>
        <source>，</source>
        <comment>between the items of a list</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>澄岳激光雷达点云数据采集分析系统V7.08.00</source>
        <translation>澄岳 lidar point cloud data acquisition and analysis system V7.08.00</translation>
    </message>
    <message>
        <source>打开历史文件</source>
        <translation>Open a recording</translation>
    </message>
    <message>
        <source>保存数据</source>
        <translation>Record data</translation>
    </message>
    <message>
        <source>进入设置界面</source>
        <translation>Open the settings page</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>清除接收数据</source>
        <translation>Clear received data</translation>
    </message>
    <message>
        <source>时间放大</source>
        <translation>Zoom in time</translation>
    </message>
    <message>
        <source>时间缩小</source>
        <translation>Zoom out time</translation>
    </message>
    <message>
        <source>放大距离</source>
        <translation>Zoom in distance</translation>
    </message>
    <message>
        <source>缩小距离</source>
        <translation>Zoom out distance</translation>
    </message>
    <message>
        <source>距离曲线图</source>
        <translation>Distance trace</translation>
    </message>
    <message>
        <source>菜单键或 Shift+F10 打开图形菜单</source>
        <translation>The Menu key or Shift+F10 opens the graph menu</translation>
    </message>
    <message>
        <source>上一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>状态栏</source>
        <translation>Status bar</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>时间缩放</source>
        <translation>Time scale</translation>
    </message>
    <message>
        <source>显示范围</source>
        <translation>Display range</translation>
    </message>
    <message>
        <source>备用</source>
        <translation>Spare</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>接收字节</source>
        <translation>Bytes received</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>数据格式</source>
        <translation>Data format</translation>
    </message>
    <message>
        <source>编译日期</source>
        <translation>Build date</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>COM%1 等待重连</source>
        <translation>COM%1 waiting to reconnect</translation>
    </message>
    <message>
        <source>图形菜单</source>
        <translation>Graph menu</translation>
    </message>
    <message>
        <source>距离解析工具</source>
        <translation>Frame analyzer</translation>
    </message>
    <message>
        <source>导出文本距离文件</source>
        <translation>Export distances as text</translation>
    </message>
    <message>
        <source>显示模式</source>
        <translation>Display mode</translation>
    </message>
    <message>
        <source>机器升级</source>
        <translation>Firmware upgrade</translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation>Set maximum distance</translation>
    </message>
    <message>
        <source>设置文件无法使用：%1
%2
设置改存于：%3</source>
        <translation>The settings file cannot be used: %1
%2
The settings are kept in: %3</translation>
    </message>
    <message>
        <source>设置文件无法保存：%1
%2</source>
        <translation>The settings file could not be saved: %1
%2</translation>
    </message>
    <message>
        <source>请先关闭串口！</source>
        <translation>Close the serial port first!</translation>
    </message>
    <message>
        <source>打开串口申请内存失败!</source>
        <translation>Not enough memory to open the serial port!</translation>
    </message>
    <message>
        <source>COM%1 是网络串口 %2：%3</source>
        <translation>COM%1 is the network serial port %2: %3</translation>
    </message>
    <message>
        <source>原始 TCP 端口，波特率由串口服务器设定，这里选择的波特率不能传到远端串口</source>
        <translation>a raw TCP port: the serial server sets the baud rate, the baud rate chosen here cannot reach the remote serial port</translation>
    </message>
    <message>
        <source>串口服务器拒绝 RFC 2217 线路控制，波特率由服务器设定</source>
        <translation>the serial server refuses RFC 2217 line control, the server sets the baud rate</translation>
    </message>
    <message>
        <source>串口服务器没有确认线路设置</source>
        <translation>the serial server did not confirm the line settings</translation>
    </message>
    <message>
        <source>串口服务器把波特率设为 %1</source>
        <translation>the serial server set the baud rate to %1</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>退出设置界面</source>
        <translation>Leave the settings page</translation>
    </message>
    <message>
        <source>提示：</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>输入最大距离值：</source>
        <translation>Enter the maximum distance (cm):</translation>
    </message>
    <message>
        <source>3个字节格式</source>
        <translation>3-byte format</translation>
    </message>
    <message>
        <source>未知的数据格式</source>
        <translation>Unknown data format</translation>
    </message>
    <message numerus="yes">
        <source>串口接收缓冲区已满，部分数据已丢失！（已丢失 %1 字节）</source>
        <translation>
            <numerusform>The serial port&apos;s receive buffer is full, some data was lost! (%1 byte lost)</numerusform>
            <numerusform>The serial port&apos;s receive buffer is full, some data was lost! (%1 bytes lost)</numerusform>
        </translation>
    </message>
    <message>
        <source>硬件溢出</source>
        <translation>hardware overruns</translation>
    </message>
    <message>
        <source>缓冲区溢出</source>
        <translation>buffer overruns</translation>
    </message>
    <message>
        <source>帧错误</source>
        <translation>framing errors</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>parity errors</translation>
    </message>
    <message>
        <source>%1 %2 次</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>串口 COM%1 出现线路错误：%2。
接收的数据可能有误或丢失，请检查波特率、接线和干扰。</source>
        <translation>Line errors on serial port COM%1: %2.
The received data may be wrong or incomplete; check the baud rate, the wiring and for interference.</translation>
    </message>
    <message>
        <source> 距离：%1cm 能量 %2 速率 :%3K/S              </source>
        <translation> Distance: %1 cm  Energy: %2  Rate: %3 k records/s              </translation>
    </message>
    <message>
        <source> 距离：%1cm 速率 :%2K/S              </source>
        <translation> Distance: %1 cm  Rate: %2 k records/s              </translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止图像</source>
        <translation>Stop the live display</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>显示图像</source>
        <translation>Start the live display</translation>
    </message>
    <message>
        <source>距离:%1cm 强度%2</source>
        <translation>Distance: %1 cm  Intensity: %2</translation>
    </message>
    <message>
        <source> 时间:%1</source>
        <translation> Time: %1</translation>
    </message>
    <message>
        <source>正在压缩保存数据文件，请稍候...</source>
        <translation>Compressing and saving the data file, please wait...</translation>
    </message>
    <message>
        <source> （%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>关闭日志文件</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>无数据</source>
        <translation>No data</translation>
    </message>
    <message>
        <source>距离数据已导出到：
%1
（没有可以打开它的程序）</source>
        <translation>The distances were exported to:
%1
(no program here can open it)</translation>
    </message>
    <message>
        <source>%1,%2k/s </source>
        <translation>%1, %2 kB/s</translation>
    </message>
    <message>
        <source>COM%1 正在连接…</source>
        <translation>COM%1 connecting…</translation>
    </message>
</context>
<context>
    <name>TimeIndex</name>
    <message>
        <source>时间索引损坏，已忽略</source>
        <translation>time index damaged, ignored</translation>
    </message>
</context>
<context>
    <name>Translate</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>ZipArchive</name>
    <message>
        <source>无法打开压缩包：</source>
        <translation>Cannot open the archive: </translation>
    </message>
    <message>
        <source>无法读取压缩包：</source>
        <translation>Cannot read the archive: </translation>
    </message>
    <message>
        <source>申请内存失败</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>读取文件失败：</source>
        <translation>Reading the file failed: </translation>
    </message>
    <message>
        <source>读取文件失败：文件在压缩时改变了大小</source>
        <translation>Reading the file failed: the file changed its size while it was being compressed</translation>
    </message>
    <message>
        <source>无法打开文件：</source>
        <translation>Cannot open the file: </translation>
    </message>
    <message>
        <source>无法读取文件：</source>
        <translation>Cannot read the file: </translation>
    </message>
    <message>
        <source>无法打开压缩包（已损坏或不可写）</source>
        <translation>Cannot open the archive (damaged or not writable)</translation>
    </message>
    <message>
        <source>无法创建压缩包</source>
        <translation>Cannot create the archive</translation>
    </message>
    <message>
        <source>无法在压缩包中建立条目</source>
        <translation>Cannot create an entry in the archive</translation>
    </message>
    <message>
        <source>写入压缩包失败</source>
        <translation>Writing the archive failed</translation>
    </message>
    <message>
        <source>压缩文件不存在：</source>
        <translation>The archive does not exist: </translation>
    </message>
    <message>
        <source>不是文件：</source>
        <translation>Not a file: </translation>
    </message>
    <message>
        <source>不是普通文件，只能读取普通文件：</source>
        <translation>Not a regular file; only regular files can be read: </translation>
    </message>
    <message>
        <source>压缩文件无法读取：%1（%2）</source>
        <translation>The archive cannot be read: %1 (%2)</translation>
    </message>
    <message>
        <source>压缩文件已损坏或不是ZIP文件：</source>
        <translation>The archive is damaged or not a ZIP file: </translation>
    </message>
    <message>
        <source>压缩文件已损坏：</source>
        <translation>The archive is damaged: </translation>
    </message>
    <message>
        <source>压缩文件没有打开</source>
        <translation>No archive is open</translation>
    </message>
    <message>
        <source>压缩文件中没有第 %1 个条目：%2</source>
        <translation>The archive has no entry %1: %2</translation>
    </message>
    <message>
        <source>压缩文件中的条目已损坏：</source>
        <translation>An entry of the archive is damaged: </translation>
    </message>
    <message>
        <source>压缩文件中的条目已加密，不能读取：</source>
        <translation>An entry of the archive is encrypted and cannot be read: </translation>
    </message>
    <message>
        <source>压缩文件中的条目的压缩方式不支持：</source>
        <translation>An entry of the archive uses an unsupported compression method: </translation>
    </message>
</context>
<context>
    <name>klb::TYbCommDevice</name>
    <message>
        <source>串口 %1 不存在</source>
        <translation>Serial port %1 does not exist</translation>
    </message>
    <message>
        <source>无法打开串口 %1 (%2): %3</source>
        <translation>Cannot open serial port %1 (%2): %3</translation>
    </message>
    <message>
        <source>无法设置串口 %1: %2</source>
        <translation>Cannot set up serial port %1: %2</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>无 (None)</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇 (Odd)</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶 (Even)</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>标记 (Mark)</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>空格 (Space)</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>流控</source>
        <translation>Flow control</translation>
    </message>
    <message>
        <source>接收缓冲 (包)</source>
        <translation>Receive buffer (packets)</translation>
    </message>
    <message>
        <source>发送缓冲 (包)</source>
        <translation>Send buffer (packets)</translation>
    </message>
    <message>
        <source>与本窗口共用串口的 ISP 下载工具的窗口标题（须完全相同）；留空则不共用</source>
        <translation>Caption of the ISP tool window that shares the serial port with this window (must match exactly); leave empty to share nothing</translation>
    </message>
    <message>
        <source>ISP 工具窗口标题</source>
        <translation>ISP tool window caption</translation>
    </message>
</context>
</TS>
