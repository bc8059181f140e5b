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
        <translation>Vehicle events: lane, axles (130)</translation>
    </message>
    <message>
        <source>车辆事件：车道与轴，第二组 (131)</source>
        <translation>Vehicle events: lane, axles 2 (131)</translation>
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
        <translation> %1-%2-%3</translation>
    </message>
    <message>
        <source>%1 第 %2 台车 %3:%4:%5</source>
        <translation>%1 vehicle %2 %3:%4:%5</translation>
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
    <message>
        <source>共 %1 圈</source>
        <translation>%1 revolutions</translation>
    </message>
    <message>
        <source>没有完整的扫描圈</source>
        <translation>No complete revolution</translation>
    </message>
    <message>
        <source>第 %1 / %2 圈  编号 %3  %4 点（暂停）</source>
        <translation>Revolution %1 / %2  number %3  %4 points (paused)</translation>
    </message>
    <message>
        <source>第 %1 / %2 圈  编号 %3  %4 点</source>
        <translation>Revolution %1 / %2  number %3  %4 points</translation>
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
    <message>
        <source>显示模式</source>
        <comment>label of the mode list</comment>
        <translation>Mode</translation>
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
        <translation>Select firmware file</translation>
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
        <translation>3) Over CAN the baud rate is 50K.</translation>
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
</TS>
